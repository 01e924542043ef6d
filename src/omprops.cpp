// Property containers, prefix views, typed accessors and set operations.
// The settings text and files are in omprops_file.cpp.
#include "omprops.h"

#include <cstring>
#include <limits>

namespace {

const lString16& emptyValue() {
    static const lString16 empty;
    return empty;
}

// A full name that the settings text can carry: non-empty, no '=' (it ends
// the name on reading) and no CR or LF (they end the line).
bool isStorableName(const char* name) {
    if (!name || !*name) return false;
    return strpbrk(name, "=\r\n") == nullptr;
}

// True when `name` begins with the first `prefixLength` bytes of `prefix`.
bool hasPrefix(const char* name, const char* prefix, int prefixLength) {
    return strncmp(name, prefix, prefixLength) == 0;
}

// Parses optional blanks and a signed decimal int at text[pos], moving pos
// past it. False on no digits or a value outside 32 bits.
bool parseIntAt(const lString16& text, int& pos, int32_t& out) {
    int n = text.length();
    while (pos < n && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    bool negative = false;
    if (pos < n && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    int64_t value = 0;
    int digits = 0;
    for (; pos < n && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits) {
        value = value * 10 + (text[pos] - '0');
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) return false;
    }
    if (!digits) return false;
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return false;
    out = static_cast<int32_t>(value);
    return true;
}

// Matches "{n,n,...}" with `count` integers; blanks may surround the numbers.
bool parseBracedInts(const lString16& text, int32_t* values, int count) {
    int pos = 0;
    if (text.length() == 0 || text[0] != '{') return false;
    ++pos;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (pos >= text.length() || text[pos] != ',') return false;
            ++pos;
        }
        if (!parseIntAt(text, pos, values[i])) return false;
        while (pos < text.length() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
    }
    return pos == text.length() - 1 && text[pos] == '}';
}

lString16 formatBracedInts(const int32_t* values, int count) {
    lString16 text("{");
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += L',';
        text += lString16::fromInt(values[i]);
    }
    text += L'}';
    return text;
}

template <typename T>
struct Exactly {
    typedef T type;
};

// What `getter` reads for `name`, or the fallback when it reports absent.
template <typename T>
T valueOr(const OMPropAccessor& props, bool (OMPropAccessor::*getter)(const char*, T&) const,
          const char* name, const typename Exactly<T>::type& fallback) {
    T value;
    return (props.*getter)(name, value) ? value : fallback;
}

// A decimal value parsed into a local first: a failed parse may have written
// its output, and callers are promised an untouched one.
template <typename T>
bool parseDecimal(const lString16& text, bool (lString16::*parse)(T&) const, T& out) {
    T value = 0;
    if (!(text.*parse)(value)) return false;
    out = value;
    return true;
}

int hexDigitValue(lChar16 ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

}  // namespace

int comparePropNames(const char* a, const char* b) {
    for (;; ++a, ++b) {
        signed char ca = static_cast<signed char>(*a);
        signed char cb = static_cast<signed char>(*b);
        if (ca != cb) {
            if (!ca) return -1;  // a is a prefix of b
            if (!cb) return 1;
            return ca < cb ? -1 : 1;
        }
        if (!ca) return 0;
    }
}

// ------------------------------------------------------- OMPropAccessor

bool OMPropAccessor::contains(const char* name) const {
    lString16 ignored;
    return getString(name, ignored);
}

lString16 OMPropAccessor::getStringOr(const char* name, const char* default8) const {
    lString16 value;
    return getString(name, value) ? value : lString16(default8);
}

lString16 OMPropAccessor::getStringOr(const char* name, const lString16& fallback) const {
    return valueOr(*this, &OMPropAccessor::getString, name, fallback);
}

bool OMPropAccessor::setString(const char* name, const char* value8) {
    return setString(name, lString16(value8));
}

bool OMPropAccessor::getInt(const char* name, int& out) const {
    lString16 text;
    return getString(name, text) && parseDecimal(text, &lString16::parseInt, out);
}

int OMPropAccessor::getIntOr(const char* name, int fallback) const {
    return valueOr(*this, &OMPropAccessor::getInt, name, fallback);
}

bool OMPropAccessor::setInt(const char* name, int value) {
    return setString(name, lString16::fromInt(value));
}

bool OMPropAccessor::getBool(const char* name, bool& out) const {
    static const char* const trueWords[] = {"true", "TRUE", "yes", "YES", "1"};
    static const char* const falseWords[] = {"false", "FALSE", "no", "NO", "0"};
    lString16 text;
    if (!getString(name, text)) return false;
    for (const char* word : trueWords) {
        if (text == word) return out = true, true;
    }
    for (const char* word : falseWords) {
        if (text == word) return out = false, true;
    }
    return false;
}

bool OMPropAccessor::getBoolOr(const char* name, bool fallback) const {
    return valueOr(*this, &OMPropAccessor::getBool, name, fallback);
}

bool OMPropAccessor::setBool(const char* name, bool value) {
    return setString(name, value ? "true" : "false");
}

bool OMPropAccessor::getInt64(const char* name, int64_t& out) const {
    lString16 text;
    return getString(name, text) && parseDecimal(text, &lString16::parseInt64, out);
}

int64_t OMPropAccessor::getInt64Or(const char* name, int64_t fallback) const {
    return valueOr(*this, &OMPropAccessor::getInt64, name, fallback);
}

bool OMPropAccessor::setInt64(const char* name, int64_t value) {
    return setString(name, lString16::fromInt64(value));
}

bool OMPropAccessor::getColor(const char* name, uint32_t& out) const {
    lString16 text;
    if (!getString(name, text)) return false;
    // A lone "#" has no digits: absent rather than black.
    if (text.length() < 2 || text[0] != '#') return false;
    uint32_t color = 0;
    for (int i = 1; i < text.length(); ++i) {
        int digit = hexDigitValue(text[i]);
        if (digit < 0) return false;
        color = (color << 4) | static_cast<uint32_t>(digit);
    }
    out = color;
    return true;
}

uint32_t OMPropAccessor::getColorOr(const char* name, uint32_t fallback) const {
    return valueOr(*this, &OMPropAccessor::getColor, name, fallback);
}

bool OMPropAccessor::setColor(const char* name, uint32_t value) {
    static const char digits[] = "0123456789abcdef";
    char text[16];
    int length = 0;
    text[length++] = '#';
    // At least six digits; a value above 0xFFFFFF keeps all of its digits.
    int digitCount = 6;
    while (digitCount < 8 && (value >> (4 * digitCount)) != 0)
        ++digitCount;
    for (int i = digitCount - 1; i >= 0; --i)
        text[length++] = digits[(value >> (4 * i)) & 15];
    text[length] = 0;
    return setString(name, text);
}

bool OMPropAccessor::getRect(const char* name, bkRect& out) const {
    lString16 text;
    int32_t v[4];
    if (!getString(name, text) || !parseBracedInts(text, v, 4)) return false;
    out = bkRect(v[0], v[1], v[2], v[3]);
    return true;
}

bkRect OMPropAccessor::getRectOr(const char* name, const bkRect& fallback) const {
    return valueOr(*this, &OMPropAccessor::getRect, name, fallback);
}

bool OMPropAccessor::setRect(const char* name, const bkRect& rect) {
    const int32_t v[4] = {rect.left, rect.top, rect.right, rect.bottom};
    return setString(name, formatBracedInts(v, 4));
}

bool OMPropAccessor::getPoint(const char* name, bkPoint& out) const {
    lString16 text;
    int32_t v[2];
    if (!getString(name, text) || !parseBracedInts(text, v, 2)) return false;
    out = bkPoint(v[0], v[1]);
    return true;
}

bkPoint OMPropAccessor::getPointOr(const char* name, const bkPoint& fallback) const {
    return valueOr(*this, &OMPropAccessor::getPoint, name, fallback);
}

bool OMPropAccessor::setPoint(const char* name, const bkPoint& point) {
    const int32_t v[2] = {point.x, point.y};
    return setString(name, formatBracedInts(v, 2));
}

OMPropRef OMPropAccessor::clone() const {
    OMPropRef copy = newPropContainer();
    copy->merge(*this);
    return copy;
}

void OMPropAccessor::assign(const OMPropAccessor& other) {
    // Copy first: `other` may be this accessor or share its store.
    OMPropRef source = other.clone();
    clear();
    merge(*source);
}

void OMPropAccessor::merge(const OMPropAccessor& other) {
    int count = other.getCount();
    for (int i = 0; i < count; ++i)
        setString(other.getName(i), other.getValue(i));
}

// ------------------------------------------------------ OMPropContainer

void OMPropContainer::clear() {
    items.clear();
    ++revision;
}

const char* OMPropContainer::getName(int index) const {
    if (index < 0 || index >= items.count()) return "";
    return items[index]->name.c_str();
}

const lString16& OMPropContainer::getValue(int index) const {
    if (index < 0 || index >= items.count()) return emptyValue();
    return items[index]->value;
}

void OMPropContainer::setValue(int index, const lString16& value) {
    if (index >= 0 && index < items.count()) items[index]->value = value;
}

int OMPropContainer::lowerBound(const char* name) const {
    int lo = 0;
    int hi = items.count();
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (comparePropNames(items[mid]->name.c_str(), name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int OMPropContainer::find(const char* name) const {
    int index = lowerBound(name);
    if (index < items.count() && comparePropNames(items[index]->name.c_str(), name) == 0)
        return index;
    return -1;
}

bool OMPropContainer::getString(const char* name, lString16& out) const {
    if (!name) return false;
    int index = find(name);
    if (index < 0) return false;
    out = items[index]->value;
    return true;
}

bool OMPropContainer::setString(const char* name, const lString16& value) {
    if (!isStorableName(name)) return false;
    int index = lowerBound(name);
    if (index < items.count() && comparePropNames(items[index]->name.c_str(), name) == 0)
        items[index]->value = value;
    else
        insertItem(index, name, value);
    return true;
}

void OMPropContainer::insertItem(int index, const char* name, const lString16& value) {
    Item* item = new Item;
    item->name = name;
    item->value = value;
    items.insert(index, item);
    ++revision;
}

void OMPropContainer::removeItems(int start, int count) {
    if (count <= 0) return;
    items.remove(start, count);
    ++revision;
}

OMPropRef OMPropContainer::subContainer(const char* prefix) {
    return OMPropRef(new OMPropSubContainer(this, lString8(prefix)));
}

// --------------------------------------------------- OMPropSubContainer

OMPropSubContainer::OMPropSubContainer(OMPropContainer* parentStore, const lString8& prefix)
    : parent(parentStore), namePrefix(prefix) {}

void OMPropSubContainer::revalidate() const {
    if (rangeKnown && seenRevision == parent->revision) return;
    const char* prefix = namePrefix.c_str();
    int prefixLength = namePrefix.length();
    start = parent->lowerBound(prefix);
    // Names beginning with the prefix form one run from `start`: find its end.
    int lo = start;
    int hi = parent->items.count();
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (hasPrefix(parent->items[mid]->name.c_str(), prefix, prefixLength))
            lo = mid + 1;
        else
            hi = mid;
    }
    end = lo;
    seenRevision = parent->revision;
    rangeKnown = true;
}

void OMPropSubContainer::clear() {
    revalidate();
    parent->removeItems(start, end - start);
}

int OMPropSubContainer::getCount() const {
    revalidate();
    return end - start;
}

const char* OMPropSubContainer::getName(int index) const {
    revalidate();
    if (index < 0 || index >= end - start) return "";
    return parent->items[start + index]->name.c_str() + namePrefix.length();
}

const lString16& OMPropSubContainer::getValue(int index) const {
    revalidate();
    if (index < 0 || index >= end - start) return emptyValue();
    return parent->items[start + index]->value;
}

void OMPropSubContainer::setValue(int index, const lString16& value) {
    revalidate();
    if (index >= 0 && index < end - start) parent->items[start + index]->value = value;
}

int OMPropSubContainer::findInParent(const char* name, int* insertAt) const {
    revalidate();
    int prefixLength = namePrefix.length();
    int lo = start;
    int hi = end;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        int order = comparePropNames(name, parent->items[mid]->name.c_str() + prefixLength);
        if (order == 0) return mid;
        if (order < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (insertAt) *insertAt = lo;
    return -1;
}

bool OMPropSubContainer::getString(const char* name, lString16& out) const {
    if (!name) return false;
    int index = findInParent(name, nullptr);
    if (index < 0) return false;
    out = parent->items[index]->value;
    return true;
}

bool OMPropSubContainer::setString(const char* name, const lString16& value) {
    if (!name) return false;
    lString8 fullName = namePrefix;
    fullName += name;
    if (!isStorableName(fullName.c_str())) return false;
    int insertAt = 0;
    int index = findInParent(name, &insertAt);
    if (index >= 0)
        parent->items[index]->value = value;
    else
        parent->insertItem(insertAt, fullName.c_str(), value);
    return true;
}

OMPropRef OMPropSubContainer::subContainer(const char* prefix) {
    lString8 fullPrefix = namePrefix;
    fullPrefix += prefix;
    return parent->subContainer(fullPrefix.c_str());
}

// ------------------------------------------------------ free functions

OMPropRef newPropContainer() {
    return OMPropRef(new OMPropContainer);
}

OMPropRef changedProperties(const OMPropAccessor& old, const OMPropAccessor& edited) {
    OMPropRef changes = newPropContainer();
    int oldCount = old.getCount();
    int editedCount = edited.getCount();
    int i = 0;
    int j = 0;
    while (j < editedCount) {
        int order = i < oldCount ? comparePropNames(old.getName(i), edited.getName(j)) : 1;
        if (order < 0) {
            ++i;  // gone from edited: not a change the caller applies
            continue;
        }
        if (order > 0 || old.getValue(i) != edited.getValue(j))
            changes->setString(edited.getName(j), edited.getValue(j));
        if (order == 0) ++i;
        ++j;
    }
    return changes;
}

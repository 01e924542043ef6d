// List markers: the bullet or number a list item shows before its first
// line, counted among its siblings from the list's `start` and the items'
// `value` attributes.
#include "bkrender_internal.h"

using namespace bkrender;

namespace {

bool isListItem(const ldomElement* element) {
    const BkCssStyle* style = styleOf(element);
    return style && style->display == css_d_list_item;
}

// A whole-number attribute; false when absent or not a number.
bool numberAttribute(const ldomElement* element, const wchar_t* name, int& value) {
    ldomDocument* document = element->getDocument();
    lString16 text = element->attributeValue(LDOM_ANY_NS, document->getAttrId(lString16(name)));
    const lChar16* p = text.c_str();
    bool negative = *p == '-';
    if (negative) ++p;
    if (*p < '0' || *p > '9') return false;
    value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value < kListMaxOrdinal) value = value * 10 + (*p - '0');
    if (negative) value = -value;
    return true;
}

// The item's number: its own value, or one more than the item before it,
// the first counting from the list's start (1 when it has none).
int ordinalOf(const ldomElement* item) {
    int value;
    if (numberAttribute(item, L"value", value)) return value;
    const ldomElement* list = item->parent();
    int ordinal = 0;
    int index = list->childCount() - 1;
    while (index >= 0 && list->childAt(index) != item)
        --index;
    int counted = 1;
    for (--index; index >= 0; --index) {
        const ldomElement* sibling = asElement(list->childAt(index));
        if (!sibling || !isListItem(sibling)) continue;
        if (numberAttribute(sibling, L"value", value)) return value + counted;
        ++counted;
    }
    ordinal = numberAttribute(list, L"start", value) ? value : 1;
    return ordinal + counted - 1;
}

void appendDecimal(lString16& out, int number) {
    if (number < 0) {
        out += L'-';
        number = -number;
    }
    wchar_t digits[16];
    int count = 0;
    do {
        digits[count++] = wchar_t('0' + number % 10);
        number /= 10;
    } while (number > 0);
    while (count > 0)
        out += digits[--count];
}

// a, b, ... z, aa, ab, ...; numbers below 1 are written in digits.
void appendAlpha(lString16& out, int number, wchar_t first) {
    if (number < 1) return appendDecimal(out, number);
    wchar_t letters[16];
    int count = 0;
    for (; number > 0; number = (number - 1) / 26)
        letters[count++] = wchar_t(first + (number - 1) % 26);
    while (count > 0)
        out += letters[--count];
}

// Roman numerals up to 3999; other numbers in digits.
void appendRoman(lString16& out, int number, bool upper) {
    if (number < 1 || number > 3999) return appendDecimal(out, number);
    static const struct {
        int value;
        const char* letters;
    } kNumerals[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                     {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                     {5, "v"},    {4, "iv"},   {1, "i"}};
    for (const auto& numeral : kNumerals)
        for (; number >= numeral.value; number -= numeral.value)
            for (const char* c = numeral.letters; *c; ++c)
                out += upper ? wchar_t(*c - 'a' + 'A') : wchar_t(*c);
}

lString16 markerOf(const ldomElement* item) {
    lString16 marker;
    int type = styleOf(item)->listStyleType;
    switch (type) {
        case css_lst_disc:
            return lString16(L"\u2022 ");
        case css_lst_circle:
            return lString16(L"\u25E6 ");
        case css_lst_square:
            return lString16(L"\u25AA ");
        case css_lst_decimal:
            appendDecimal(marker, ordinalOf(item));
            break;
        case css_lst_lower_alpha:
        case css_lst_upper_alpha:
            appendAlpha(marker, ordinalOf(item), type == css_lst_lower_alpha ? L'a' : L'A');
            break;
        case css_lst_lower_roman:
        case css_lst_upper_roman:
            appendRoman(marker, ordinalOf(item), type == css_lst_upper_roman);
            break;
        default:
            return marker;  // none
    }
    marker += L". ";
    return marker;
}

// Whether nothing shown comes before the child in its parent.
bool opensItsParent(const ldomElement* child) {
    const ldomElement* parent = child->parent();
    for (int i = 0; i < parent->childCount(); ++i) {
        ldomNode* node = parent->childAt(i);
        if (node == child) return true;
        if (node->isText()) {
            ldomTextBytes text = static_cast<ldomText*>(node)->getUtf8();
            for (int k = 0; k < text.length(); ++k)
                if (text[k] != ' ' && text[k] != '\n' && text[k] != '\r' && text[k] != '\t')
                    return false;
        } else if (isShown(static_cast<const ldomElement*>(node))) {
            return false;
        }
    }
    return false;
}

}  // namespace

lString16 bkrender::listMarkerOf(const ldomElement* block) {
    for (const ldomElement* e = block; e && !e->isRoot(); e = e->parent()) {
        if (isListItem(e)) return markerOf(e);
        if (!e->parent() || e->parent()->isRoot() || !opensItsParent(e)) break;
    }
    return lString16();
}

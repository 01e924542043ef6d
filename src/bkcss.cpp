// Declaration blocks (compiling and applying), the sheet container with its
// cascade order and media lists, and the top level of sheet parsing.
#include "bkcss.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "bkcss_imp.h"
#include "bkcss_tables.h"

using namespace bkcss_imp;

namespace {

// ---------------------------------------------------------- declarations

// One priority of a block being compiled.
class DeclarationBuilder {
public:
    // Nothing is added when the values and the terminator would not fit; a
    // font list's names are left out alone when only they do not fit.
    void add(const ValueList& list) {
        // Room for the closing cssp_stop is counted here, so finish can append it to a full block.
        // With 500 values held, a list of 11 fits (500 + 11 + 1 = 512) and one of 12 is dropped. A
        // list goes in whole or not at all, because a code parted from its data would make
        // applyValues misread what follows.
        if (count + list.count + 1 > kCssMaxDeclarationValues) return;
        std::copy(list.values, list.values + list.count, values + count);
        count += list.count;
        // The names take two values beyond their bytes: the cssp_font_names code and the byte
        // count.
        int names = 2 + list.fontNames.length;
        if (list.hasFontNames && !list.fontNames.overflow &&
            count + names + 1 <= kCssMaxDeclarationValues)
            addFontNames(list.fontNames);
    }
    bool empty() const { return count == 0; }
    void finish(std::vector<int32_t>& out, lString8& names) const {
        // An unused priority leaves `out` untouched. For `important` that means an empty vector,
        // which applyStyleSheet takes as leave to skip its second pass.
        if (count == 0) return;
        out.assign(values, values + count);
        out.push_back(cssp_stop);
        if (!fontNames.empty()) names = fontNames;
    }

private:
    void addFontNames(const NameBuffer& names) {
        values[count++] = cssp_font_names;
        values[count++] = names.length;
        // The cast keeps bytes from 0x80 up positive where char is signed, as in UTF-8 names.
        for (int i = 0; i < names.length; ++i)
            values[count++] = static_cast<unsigned char>(names.bytes[i]);
        // A later font list in the same priority replaces the string. Each cssp_font_names entry
        // of that priority then assigns the last list's names.
        fontNames.assign(names.bytes, names.length);
    }

    // Left uninitialised: just the first `count` values mean anything.
    int32_t values[kCssMaxDeclarationValues];
    int count = 0;
    lString8 fontNames;
};

// The property code of a name, -1 when unknown. Names are ASCII
// case-insensitive.
bool sameName(const char* known, const char* name, int length) {
    // Comparing the first letter before calling strlen rejects most table entries cheaply. It
    // reads name[0], so the name must have at least one byte, which readPropertyName ensures. Only
    // `name` is lowered, so the table's names must be lower case.
    if (known[0] != toLowerAscii(name[0]) || static_cast<int>(strlen(known)) != length)
        return false;
    int i = 0;
    while (i < length && toLowerAscii(name[i]) == known[i])
        ++i;
    return i == length;
}

// The table is indexed by property code, so its rows must stay in the order of css_property_t. The
// scan starts at cssp_display, which is 1.
int lookUpProperty(const char* name, int length) {
    for (int code = cssp_display; code < cssp_stop; ++code)
        if (sameName(css_properties[code].name, name, length)) return code;
    // The alias table is searched just for names with a leading hyphen; an alias without one would
    // not be found. Its last entry is marked by a null name.
    if (name[0] != '-') return -1;
    for (const BkCssPropertyAlias* alias = css_property_aliases; alias->name; ++alias)
        if (sameName(alias->name, name, length)) return alias->property;
    return -1;
}

// "name:" with blanks allowed before the colon; -1 when the name is unknown
// or not followed by a colon.
int readPropertyName(Cursor& c) {
    const char* start = c.p;
    while (!c.atEnd() && isIdentChar(*c.p))
        ++c.p;
    int length = static_cast<int>(c.p - start);
    skipBlanks(c);
    // The length test also protects lookUpProperty, which reads the first byte of the name.
    if (length == 0 || c.atEnd() || *c.p != ':') return -1;
    ++c.p;
    return lookUpProperty(start, length);
}

// "! important" after a value; the cursor moves past it when present.
bool readImportant(Cursor& c) {
    // Works on a copy, so after "!" with some other word the caller's cursor still stands on the
    // "!". compileDeclaration then sees that the declaration has not ended and drops it.
    Cursor n = c;
    if (n.atEnd() || *n.p != '!') return false;
    ++n.p;
    skipBlanks(n);
    if (!matchKeyword(n, "important", true)) return false;
    c = n;
    return true;
}

// One declaration into its priority's builder. A value that does not parse,
// or does not end where the declaration ends, adds nothing.
void compileDeclaration(Cursor& c, DeclarationBuilder* builders) {
    int code = readPropertyName(c);
    if (code <= 0) return;
    skipBlanks(c);
    ValueList list;
    if (!readPropertyValue(code, c, list)) return;
    // Blanks must go first, since readImportant looks for the "!" exactly at the cursor.
    skipBlanks(c);
    bool important = readImportant(c);
    skipBlanks(c);
    // This check comes before anything is added, so a value with stray text behind it leaves no
    // trace in the builder and an earlier declaration of the same property stays in force.
    if (!c.atEnd() && *c.p != ';' && *c.p != '}') return;
    builders[important ? css_important : css_normal].add(list);
}

// ------------------------------------------------------------- applying

int32_t* keywordField(BkCssStyle& style, int code) {
    // Besides finding the field, a non-null answer tells the readers of a compiled list that the
    // entry is a code and one value; other entries except the font names are a code and two. A new
    // keyword property needs its case here, or applyValues steps over two values and misreads the
    // rest of the block.
    switch (code) {
        case cssp_display:
            return &style.display;
        case cssp_white_space:
            return &style.whiteSpace;
        case cssp_text_align:
            return &style.textAlign;
        case cssp_text_decoration:
            return &style.textDecoration;
        case cssp_vertical_align:
            return &style.verticalAlign;
        case cssp_font_family:
            return &style.fontFamily;
        case cssp_font_style:
            return &style.fontStyle;
        case cssp_font_weight:
            return &style.fontWeight;
        case cssp_page_break_before:
            return &style.pageBreakBefore;
        case cssp_page_break_after:
            return &style.pageBreakAfter;
        case cssp_page_break_inside:
            return &style.pageBreakInside;
        case cssp_border_top_style:
        case cssp_border_right_style:
        case cssp_border_bottom_style:
        case cssp_border_left_style:
            // Works because the four style codes follow each other in BkCssSide order: bottom
            // minus top is 2, which is css_side_bottom. The same holds for the border widths and
            // colours in lengthField.
            return &style.border[code - cssp_border_top_style].style;
        case cssp_list_style_type:
            return &style.listStyleType;
        case cssp_text_transform:
            return &style.textTransform;
        case cssp_font_variant:
            return &style.fontVariant;
        case cssp_text_align_last:
            return &style.textAlignLast;
        case cssp_hyphens:
            return &style.hyphens;
        case cssp_line_break:
            return &style.lineBreak;
        case cssp_word_break:
            return &style.wordBreak;
        case cssp_text_justify:
            return &style.textJustify;
        case cssp_direction:
            return &style.direction;
        case cssp_unicode_bidi:
            return &style.unicodeBidi;
        case cssp_float:
            return &style.floatSide;
        case cssp_clear:
            return &style.clearSide;
        case cssp_writing_mode:
            return &style.writingMode;
        case cssp_text_orientation:
            return &style.textOrientation;
        case cssp_text_combine_upright:
            return &style.textCombine;
        case cssp_position:
            return &style.position;
        // Orphans and widows hold a line count, not a keyword index, but as single values they
        // share this form.
        case cssp_orphans:
            return &style.orphans;
        case cssp_widows:
            return &style.widows;
        case cssp_text_decoration_style:
            return &style.textDecorationStyle;
        case cssp_text_underline_position:
            return &style.underlinePosition;
        case cssp_text_emphasis_style:
            return &style.emphasisStyle;
        case cssp_text_emphasis_position:
            return &style.emphasisPosition;
        default:
            return nullptr;
    }
}

BkCssLength* lengthField(BkCssStyle& style, int code) {
    switch (code) {
        // Colours share the two-value form of lengths: a type such as css_val_color, then the
        // value.
        case cssp_color:
            return &style.color;
        case cssp_background_color:
            return &style.backgroundColor;
        case cssp_font_size:
            return &style.fontSize;
        case cssp_text_indent:
            return &style.textIndent;
        case cssp_line_height:
            return &style.lineHeight;
        case cssp_width:
            return &style.width;
        case cssp_height:
            return &style.height;
        case cssp_margin_left:
            return &style.marginLeft;
        case cssp_margin_right:
            return &style.marginRight;
        case cssp_margin_top:
            return &style.marginTop;
        case cssp_margin_bottom:
            return &style.marginBottom;
        // The padding codes run left, right, top, bottom, unlike BkCssSide, so each is mapped by
        // name and not by subtraction.
        case cssp_padding_left:
            return &style.padding[css_side_left];
        case cssp_padding_right:
            return &style.padding[css_side_right];
        case cssp_padding_top:
            return &style.padding[css_side_top];
        case cssp_padding_bottom:
            return &style.padding[css_side_bottom];
        case cssp_border_top_width:
        case cssp_border_right_width:
        case cssp_border_bottom_width:
        case cssp_border_left_width:
            return &style.border[code - cssp_border_top_width].width;
        case cssp_border_top_color:
        case cssp_border_right_color:
        case cssp_border_bottom_color:
        case cssp_border_left_color:
            return &style.border[code - cssp_border_top_color].color;
        case cssp_letter_spacing:
            return &style.letterSpacing;
        case cssp_word_spacing:
            return &style.wordSpacing;
        case cssp_max_width:
            return &style.maxWidth;
        case cssp_max_height:
            return &style.maxHeight;
        // An entry holds either one keyword or one length, so a vertical-align length needs two
        // entries: css_va_length under cssp_vertical_align and the amount under this code.
        case cssp_vertical_offset:
            return &style.verticalOffset;
        case cssp_top:
        case cssp_right:
        case cssp_bottom:
        case cssp_left:
            // Relies on the codes running top, right, bottom, left, as BkCssSide does: cssp_left -
            // cssp_top is 3, css_side_left.
            return &style.inset[code - cssp_top];
        case cssp_text_decoration_color:
            return &style.textDecorationColor;
        case cssp_text_decoration_thickness:
            return &style.textDecorationThickness;
        case cssp_text_underline_offset:
            return &style.underlineOffset;
        case cssp_text_emphasis_color:
            return &style.emphasisColor;
        default:
            return nullptr;
    }
}

// Whether a compiled list holds a length in rem, vw or vh, which styling
// turns into pixels of the page.
bool holdsViewportUnits(const std::vector<int32_t>& values) {
    // A throwaway record: keywordField needs a style to point into, and here only whether it
    // returns null matters.
    BkCssStyle probe;
    const int32_t* v = values.data();
    const int32_t* end = v + values.size();
    while (v < end && *v != cssp_stop) {
        int code = *v++;
        if (code == cssp_font_names) {
            if (v >= end || *v < 0) return false;
            // Steps over the count itself and that many bytes: a count of 4 moves v on by 5.
            v += *v + 1;
        } else if (keywordField(probe, code)) {
            ++v;
        } else {
            if (end - v < 2) return false;
            // Colour pairs pass through here too, but their types differ from these three, so they
            // do not match.
            if (v[0] == css_val_rem || v[0] == css_val_vw || v[0] == css_val_vh) return true;
            v += 2;
        }
    }
    return false;
}

// Entries are written in list order, so a property given twice ends with its later value, and
// fields the list does not name keep what earlier rules set. The walk must split entries exactly
// as DeclarationBuilder laid them out.
void applyValues(const std::vector<int32_t>& values, const lString8& fontNames, BkCssStyle& style) {
    const int32_t* v = values.data();
    const int32_t* end = v + values.size();
    while (v < end && *v != cssp_stop) {
        int code = *v++;
        if (code == cssp_font_names) {
            // `end - v - 1` is what remains after the count. A list cut short stops the walk here,
            // while the properties already written stay.
            if (v >= end || *v < 0 || *v > end - v - 1) return;
            // The typeface string was built when the block was compiled, so the bytes in the list
            // are stepped over and not gathered again.
            style.fontName = fontNames;
            v += *v + 1;
        } else if (int32_t* keyword = keywordField(style, code)) {
            if (v >= end) return;
            *keyword = *v++;
        } else if (end - v < 2) {
            return;
        } else {
            // A code without a field is ignored, but its pair is still skipped so that the next
            // entry is read from its start.
            if (BkCssLength* field = lengthField(style, code)) *field = BkCssLength(v[0], v[1]);
            v += 2;
        }
    }
}

// ------------------------------------------------------------- the sheet

// Between rules: blanks, comments, the markers that hide a sheet from old
// browsers, and a "}" left over from a damaged rule (not inside a block,
// where it ends the block).
void skipBetweenRules(Cursor& c, bool nested) {
    // Loops because blanks, markers and stray braces may follow one another in any mix. In a
    // nested block it stops on "}" so that parseRules can end the block there.
    for (;;) {
        skipBlanks(c);
        if (c.startsWith("<!--"))
            c.p += 4;
        else if (c.startsWith("-->"))
            c.p += 3;
        else if (!nested && !c.atEnd() && *c.p == '}')
            ++c.p;
        else
            return;
    }
}

}  // namespace

// ================================================================ public

SharedRef<BkCssDeclaration> parseDeclaration(const char*& cursor, const char* end) {
    Cursor c{cursor, end};
    skipBlanks(c);
    if (c.atEnd() || *c.p != '{') {
        // Blanks are consumed even when there is no block, so the caller's cursor rests on the
        // byte that was not "{".
        cursor = c.p;
        return SharedRef<BkCssDeclaration>();
    }
    ++c.p;
    DeclarationBuilder builders[2];  // normal, important: 4 KB on the stack, no allocation
    forEachDeclaration(c, [&builders](Cursor& at) { compileDeclaration(at, builders); });
    // Set before the test for an empty result, so the caller continues behind the block even when
    // none of its properties was accepted.
    cursor = c.p;
    // The end of the text closes an open block, as CSS reads it.
    if (builders[0].empty() && builders[1].empty()) return SharedRef<BkCssDeclaration>();
    BkCssDeclaration* declaration = new BkCssDeclaration;
    builders[css_normal].finish(declaration->values, declaration->fontNames);
    builders[css_important].finish(declaration->important, declaration->fontNames);
    // A block with only !important declarations still gets a terminated normal list.
    if (declaration->values.empty()) declaration->values.push_back(cssp_stop);
    // One flag covers both priorities, so it can be set by a length that stands only among the
    // !important values.
    declaration->viewportUnits =
        holdsViewportUnits(declaration->values) || holdsViewportUnits(declaration->important);
    return SharedRef<BkCssDeclaration>(declaration);
}

void applyDeclaration(const BkCssDeclaration& declaration, BkCssStyle& style,
                      BkCssPriority priority) {
    // An empty `important` list is fine here: the walk ends at once and the style is unchanged.
    applyValues(priority == css_important ? declaration.important : declaration.values,
                declaration.fontNames, style);
}

bool containsWord(const lString16& text, const lString16& word) {
    int wordLength = word.length();
    // An empty word matches nothing; blank-separated text has no empty words.
    if (wordLength == 0) return false;
    const lChar16* s = text.c_str();
    int length = text.length();
    for (int i = 0; i < length;) {
        // The range test must precede the cast: U+0120 cut to a char would be 0x20 and pass for a
        // space.
        while (i < length && s[i] < 128 && isBlank(static_cast<char>(s[i])))
            ++i;
        int start = i;
        while (i < length && !(s[i] < 128 && isBlank(static_cast<char>(s[i]))))
            ++i;
        // Comparing the length first makes this a whole-word test: "big" is found in "note big"
        // but not in "bigger". Trailing blanks leave a run of length 0, which cannot equal
        // wordLength.
        if (i - start == wordLength &&
            memcmp(s + start, word.c_str(), sizeof(lChar16) * wordLength) == 0)
            return true;
    }
    return false;
}

// operator== compares these structs as raw bytes, so padding inside them would make equal styles
// look different.
static_assert(sizeof(BkCssLength) == 2 * sizeof(int32_t), "lengths are two 32-bit values");
static_assert(sizeof(BkCssBorderSide) == 5 * sizeof(int32_t), "border sides have no padding");

// Every field before fontName is a 32-bit value (or a struct of them), so
// the block from the first field to the end of `widows` has no padding and
// compares byte by byte; styling compares records for every element.
bool BkCssStyle::operator==(const BkCssStyle& o) const {
    // A new 32-bit field must be declared between `display` and `widows`, or the comparison will
    // pass it over.
    const char* start = reinterpret_cast<const char*>(&display);
    size_t bytes = reinterpret_cast<const char*>(&widows + 1) - start;
    return memcmp(start, &o.display, bytes) == 0 && fontName == o.fontName;
}

void bkcss_imp::deleteSelectorChain(BkCssSelector* selector) {
    while (selector) {
        // The link is read before the delete that destroys it. Selectors do not free their `next`,
        // so long lists are released in a loop without deep recursion.
        BkCssSelector* next = selector->next;
        delete selector;
        selector = next;
    }
}

int cssSpecificity(int ids, int classes, int elements) {
    // The cap keeps a count from spilling into the byte above it: 300 classes count as 255 << 8 =
    // 65280, still below one id at 65536. One id, two classes and one element give 65536 + 512 + 1
    // = 66049.
    auto held = [](int count) { return std::min(count, 255); };
    return held(ids) << 16 | held(classes) << 8 | held(elements);
}

BkCssCondition::~BkCssCondition() {
    // Frees only the :not() test. The `next` chain is released by the owning selector's loop, and
    // freeing it here as well would delete conditions twice.
    delete negated;
}

BkCssSelector::~BkCssSelector() {
    while (conditions) {
        BkCssCondition* next = conditions->next;
        delete conditions;
        conditions = next;
    }
}

void BkStyleSheet::clear() {
    // SelectorList holds plain pointers, so the chains must be deleted before the vectors are
    // cleared.
    for (SelectorList& list : lists)
        deleteSelectorChain(list.head);
    for (SelectorList& list : namedLists)
        deleteSelectorChain(list.head);
    deleteSelectorChain(pseudoList.head);
    // This list is a member and not a vector entry, so it must be reset by hand; otherwise its
    // head and tail would point at freed selectors.
    pseudoList = SelectorList();
    lists.clear();
    namedLists.clear();
    // Sibling records are keyed by the address of a condition. A condition created later at a
    // freed address would otherwise pick up the old one's findings.
    resetSiblingCounts();
    classAttr = idAttr = 0;
    fontFaces.clear();
    mediaLists.clear();
    mediaActive.clear();
    nextOrder = 0;
}

bool BkStyleSheet::isEmpty() const {
    // The vectors' sizes prove nothing, since addSelector fills the gaps below an element id with
    // empty lists. Font faces do not count as content here.
    for (const std::vector<SelectorList>* group : {&lists, &namedLists})
        for (const SelectorList& list : *group)
            if (list.head) return false;
    return pseudoList.head == nullptr;
}

namespace {

// The id or class test of the selector's subject compound, null when it has
// none (the conditions before the first combinator test the subject).
const BkCssCondition* subjectNameTest(const BkCssSelector& selector) {
    for (const BkCssCondition* c = selector.conditions; c; c = c->next) {
        if (c->kind == cssc_parent || c->kind == cssc_ancestor ||
            c->kind == cssc_previous_sibling || c->kind == cssc_sibling)
            return nullptr;
        // A class inside :not() sits in `negated` under the kind cssc_not, so it is not taken for
        // a name test. Such a selector must stay in the plain lists, because it can match elements
        // that have no class at all.
        if (c->kind == cssc_class || c->kind == cssc_id) return c;
    }
    return nullptr;
}

}  // namespace

void BkStyleSheet::addSelector(BkCssSelector* selector) {
    selector->next = nullptr;
    // Numbers run across all lists of the sheet, which lets sortIntoCascadeOrder restore source
    // order among rules gathered from different lists.
    selector->order = nextOrder++;
    SelectorList* list = &pseudoList;
    if (selector->pseudoElement == css_pe_none) {
        const BkCssCondition* nameTest = subjectNameTest(*selector);
        // The conditional picks which member to assign. hasIdOrClass later uses these ids to
        // decide whether an element needs the named lists at all.
        if (nameTest) (nameTest->kind == cssc_class ? classAttr : idAttr) = nameTest->id;
        std::vector<SelectorList>& target = nameTest ? namedLists : lists;
        // Lists are indexed by element id, so id 40 in an empty vector makes 41 entries. The
        // pointer to the list is taken after this, because growing may move the entries.
        if (selector->elementId >= target.size()) target.resize(selector->elementId + 1u);
        list = &target[selector->elementId];
    }
    // The tail pointer keeps source order without walking the list.
    if (list->tail)
        list->tail->next = selector;
    else
        list->head = selector;
    list->tail = selector;
}

void BkStyleSheet::setViewport(const BkCssViewport& page) {
    viewport = page;
    // Media results are worked out when the page changes, so mediaMatches is a plain lookup for
    // each selector.
    for (size_t i = 0; i < mediaLists.size(); ++i)
        mediaActive[i] = mediaListMatches(mediaLists[i], viewport);
}

int BkStyleSheet::addMedia(const BkCssMediaList& list) {
    // Both vectors grow together: the returned index, kept in a selector's `media`, must address
    // the same list in each.
    mediaLists.push_back(list);
    mediaActive.push_back(mediaListMatches(list, viewport));
    return static_cast<int>(mediaLists.size()) - 1;
}

bkcss_detail::SiblingCount& bkcss_detail::lastSiblingCount() {
    // One record per thread lets threads style without sharing counts. The reference stays valid
    // for the life of the thread.
    thread_local SiblingCount count;
    return count;
}

bkcss_detail::FirstChild& bkcss_detail::lastFirstChild() {
    thread_local FirstChild first;
    return first;
}

namespace {

typedef std::array<bkcss_detail::SiblingScan, bkcss_detail::kSiblingScanDepths> SiblingScans;
// Node-based: a record stays where it is while others are added (matching
// the rest of a selector may add records for its own conditions).
thread_local std::unordered_map<const BkCssCondition*, SiblingScans> siblingScans;
// A running total that resetSiblingCounts leaves alone; to measure some work, take the difference
// of two readings.
thread_local uint64_t siblingTestsMade = 0;

}  // namespace

bkcss_detail::SiblingScan& bkcss_detail::siblingScanOf(const BkCssCondition* condition, int depth) {
    // Depths 64 apart share a slot, so 3 and 67 both use slot 3. earlierSiblingMatches compares
    // the stored parent and starts over when it differs, so sharing costs a rescan and not a wrong
    // answer. A condition seen for the first time gets default records.
    return siblingScans[condition][size_t(depth) % kSiblingScanDepths];
}

uint64_t& bkcss_detail::siblingTests() {
    return siblingTestsMade;
}

uint64_t siblingTestCount() {
    return siblingTestsMade;
}

void resetSiblingCounts() {
    // The default records hold a null parent, which equals no real one, so the next test counts
    // afresh. This reaches only the records of the calling thread.
    bkcss_detail::lastSiblingCount() = bkcss_detail::SiblingCount();
    bkcss_detail::lastFirstChild() = bkcss_detail::FirstChild();
    siblingScans.clear();
}

std::vector<const BkCssSelector*>& bkcss_detail::matchedSelectors() {
    // Kept between elements to reuse its memory. Callers clear it first, and a second matching
    // begun while one is being applied on the same thread would overwrite the list.
    thread_local std::vector<const BkCssSelector*> matched;
    return matched;
}

void bkcss_detail::sortIntoCascadeOrder(std::vector<const BkCssSelector*>& matched,
                                        BkCssCascade cascade, bool named) {
    if (matched.size() < 2) return;
    if (cascade == BkCssCascade::Specificity) {
        std::sort(matched.begin(), matched.end(),
                  [](const BkCssSelector* a, const BkCssSelector* b) {
                      // Ascending, because rules are applied in this order and a later one
                      // overwrites an earlier one. Order numbers are unique within a sheet, so
                      // ties are settled even though std::sort is not stable.
                      return a->specificity != b->specificity ? a->specificity < b->specificity
                                                              : a->order < b->order;
                  });
    } else if (named) {
        // The element's rules in source order, then the "*" rules.
        std::sort(matched.begin(), matched.end(),
                  [](const BkCssSelector* a, const BkCssSelector* b) {
                      // Without named rules no sort is needed: the element's list was gathered
                      // before the "*" list, each already in source order. Named rules come after
                      // both and have to be merged in.
                      bool anyA = a->elementId == 0, anyB = b->elementId == 0;
                      return anyA != anyB ? anyB : a->order < b->order;
                  });
    }
}

void bkcss_imp::parseRules(Cursor& c, BkStyleSheet& sheet, const ParseContext& context) {
    for (;;) {
        skipBetweenRules(c, context.nested);
        if (c.atEnd()) break;
        // Reached only in a nested block, since skipBetweenRules consumes a stray "}" at the top
        // level.
        if (*c.p == '}') {
            ++c.p;  // the end of the enclosing block
            break;
        }
        if (*c.p == '@')
            parseAtRule(c, sheet, context);
        else
            parseRule(c, sheet, context.media);
    }
}

bool parseStyleSheet(BkStyleSheet& sheet, const char* text, int byteCount,
                     BkCssImportLoader* loader, const lString8& sheetName) {
    // With nothing to parse, or no map to give names their ids, the answer still reflects rules
    // added by earlier calls.
    if (!text || byteCount <= 0 || !sheet.getNameMap()) return !sheet.isEmpty();
    Cursor c{text, text + byteCount};
    if (c.startsWith("\xEF\xBB\xBF")) c.p += 3;  // a file's byte order mark
    ParseContext context;
    context.loader = loader;
    context.sheetName = sheetName;
    parseRules(c, sheet, context);
    // Answers for the whole sheet: text that adds no selector still gives true when earlier text
    // did.
    return !sheet.isEmpty();
}

bool parseStyleSheet(BkStyleSheet& sheet, const lString8& text, BkCssImportLoader* loader,
                     const lString8& sheetName) {
    return parseStyleSheet(sheet, text.c_str(), text.length(), loader, sheetName);
}

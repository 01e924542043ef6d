// The hyphenation dictionary loader, then the loaded patterns applied to
// words of Latin and Cyrillic letters, and to the last bytes of the input
// read as a word.
#include <cwchar>

#include "bkhyph.h"
#include "support.h"

namespace {

void hyphenateWord(const BkHyphenation& hyphenation, const lChar16* word, int length) {
    uint16_t widths[kHyphMaxWordLength + 8];
    uint8_t flags[kHyphMaxWordLength + 8] = {};
    char marks[kHyphMaxWordLength + 8];
    if (length > kHyphMaxWordLength + 8) length = kHyphMaxWordLength + 8;
    for (int i = 0; i < length; ++i)
        widths[i] = uint16_t(10 * (i + 1));
    hyphenation.getDictionary()->computeMarks(word, length, marks);
    hyphenation.hyphenate(word, length, widths, flags, 7, 10 * length - 5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BkHyphenation hyphenation;
    if (!hyphenation.loadDictionary(inputStream(data, size))) return 0;
    const wchar_t* words[] = {L"hyphenation", L"unbelievable", L"развлекательный", L"A-b-c-d-e-f",
                              L"x\u00ADyzzy"};
    for (const wchar_t* word : words)
        hyphenateWord(hyphenation, word, int(wcslen(word)));
    // The tail of the input as a word: letters the patterns may not know.
    lChar16 tail[kHyphMaxWordLength + 8];
    int length = 0;
    for (size_t i = size > 40 ? size - 40 : 0; i + 1 < size; i += 2)
        tail[length++] = lChar16(data[i] | data[i + 1] << 8);
    hyphenateWord(hyphenation, tail, length);
    return 0;
}

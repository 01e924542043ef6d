// Style sheets and `style` attributes: the bytes before the first NUL are a
// style sheet, the bytes after it the `style` attribute of every element of a
// small book; the book is then styled, laid out and drawn.
#include <cstring>
#include <memory>

#include "bkcss.h"
#include "ldomwriter.h"
#include "support.h"

namespace {

// Opens an element carrying the inline style.
void open(ldomDocumentWriter& writer, const wchar_t* name, const lString16& style) {
    writer.OnElementOpen(L"", name);
    writer.OnAttribute(L"", L"style", style.c_str());
}

void text(ldomDocumentWriter& writer, const wchar_t* words) {
    writer.OnText(words, int(wcslen(words)), 0, 0, 0);
}

// FictionBook > body > section > (title > p), (p text strong emphasis), (p text).
void writeBook(ldomDocumentWriter& writer, const lString16& style) {
    writer.OnParseStart(nullptr);
    open(writer, L"FictionBook", style);
    open(writer, L"body", style);
    open(writer, L"section", style);
    open(writer, L"title", style);
    open(writer, L"p", style);
    text(writer, L"Chapter one");
    writer.OnElementClose(L"", L"p");
    writer.OnElementClose(L"", L"title");
    open(writer, L"p", style);
    text(writer, L"It was a bright cold day in April, and the ");
    open(writer, L"strong", style);
    text(writer, L"clocks were striking");
    writer.OnElementClose(L"", L"strong");
    open(writer, L"emphasis", style);
    text(writer, L" thirteen.");
    writer.OnElementClose(L"", L"emphasis");
    writer.OnElementClose(L"", L"p");
    open(writer, L"p", style);
    text(writer, L"Winston Smith, his chin nuzzled into his breast.");
    writer.OnElementClose(L"", L"p");
    writer.OnElementClose(L"", L"section");
    writer.OnElementClose(L"", L"body");
    writer.OnElementClose(L"", L"FictionBook");
    writer.OnParseStop();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const char* nul = static_cast<const char*>(memchr(bytes, 0, size));
    size_t sheetBytes = nul ? size_t(nul - bytes) : size;
    lString16 inlineStyle;
    if (nul) inlineStyle = decodeUtf8(nul + 1, int(size - sheetBytes - 1));

    std::unique_ptr<ldomDocument> document(new ldomDocument());
    {
        ldomDocumentWriter writer(document.get());
        writeBook(writer, inlineStyle);
    }
    BkDocumentStyleSheet sheet(document.get());
    parseStyleSheet(sheet, bytes, int(sheetBytes));
    renderAndDrawPages(document.get(), sheet, 200, 120);
    return 0;
}

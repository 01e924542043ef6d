// The base64 stream over a `binary` element. The input is its text, split
// into several text nodes (with empty elements between them) at each 0x01
// byte. The decoded bytes must come out the same whether read in one go, in
// small pieces, or after seeking to any point.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ldombinary.h"
#include "ldomwriter.h"
#include "support.h"

namespace {

// Sends the writer the events of a tiny FictionBook, then walks root, book and binary to return
// the element, or null when the tree came out otherwise. The entry point opens a base64 stream on
// that element, takes one read in large pieces as the reference and aborts when a later read
// differs. The document owns the element, so it has to outlive the stream.
ldomElement* writeBinary(ldomDocument* document, const uint8_t* data, size_t size) {
    ldomDocumentWriter writer(document);
    writer.OnParseStart(nullptr);
    writer.OnElementOpen(L"", L"FictionBook");
    writer.OnElementOpen(L"", L"binary");
    writer.OnAttribute(L"", L"id", L"pic");
    std::vector<lChar16> piece;
    // i runs one past the end so that the last piece is flushed too: A B 0x01 C gives the text
    // "AB", an empty b, then "C". Two 0x01 in a row give two b elements with no text between.
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 1) {
            piece.push_back(lChar16(data[i]));
            continue;
        }
        if (!piece.empty()) writer.OnText(piece.data(), int(piece.size()), 0, 0, 0);
        piece.clear();
        if (i < size) {
            writer.OnElementOpen(L"", L"b");
            writer.OnElementClose(L"", L"b");
        }
    }
    writer.OnElementClose(L"", L"binary");
    writer.OnElementClose(L"", L"FictionBook");
    writer.OnParseStop();
    ldomElement* root = document->getRootNode();
    if (root->childCount() == 0) return nullptr;
    ldomNode* book = root->childAt(0);
    if (!book->isElement() || book->childCount() == 0) return nullptr;
    ldomNode* binary = book->childAt(0);
    return binary->isElement() ? static_cast<ldomElement*>(binary) : nullptr;
}

std::vector<unsigned char> readAll(BkStream& stream, uint32_t pieceSize) {
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> piece(pieceSize);
    for (;;) {
        uint32_t got = 0;
        // An error ends the loop just as the end of data does; on the first read it shows up as a
        // mismatch with getSize.
        if (stream.read(piece.data(), pieceSize, &got) != BK_RES_OK || got == 0) break;
        bytes.insert(bytes.end(), piece.begin(), piece.begin() + got);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<ldomDocument> document(new ldomDocument());
    ldomElement* binary = writeBinary(document.get(), data, size);
    if (!binary) return 0;
    BkBase64NodeStream stream(binary);
    std::vector<unsigned char> whole = readAll(stream, 1 << 16);
    if (whole.size() != stream.getSize()) abort();
    stream.seek(0, BK_SEEK_SET, nullptr);
    // Base64 decodes in groups of 3 bytes, so pieces of 7 keep ending inside a group.
    if (readAll(stream, 7) != whole) abort();
    for (uint32_t at : {uint32_t(whole.size() / 3), uint32_t(whole.size() / 2), uint32_t(1)}) {
        // For 10 bytes the offsets are 3, 5 and 1; an empty result skips all three.
        if (at >= whole.size()) continue;
        if (stream.seek(at, BK_SEEK_SET, nullptr) != BK_RES_OK) abort();
        std::vector<unsigned char> rest = readAll(stream, 100);
        if (rest.size() != whole.size() - at ||
            !std::equal(rest.begin(), rest.end(), whole.begin() + at))
            abort();
    }
    return 0;
}

// What the independent WOL reader of the tests finds in a file, for the GUI
// tests: one line "pages=N bits=B deepest=L items=I" (B the bits of the
// first page, L the deepest contents level). Exit 1 with the reader's
// complaint when it refuses the file.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "wol_reader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: wol_inspect FILE.wol\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    WolBook book;
    std::string error;
    if (bytes.empty() || !readWolBook(bytes, book, error)) {
        fprintf(stderr, "refused: %s\n", bytes.empty() ? "no file" : error.c_str());
        return 1;
    }
    int deepest = 0;
    for (const WolRecord& record : book.records)
        deepest = std::max(deepest, record.level3 ? 3 : record.level2 ? 2 : 1);
    printf("pages=%zu bits=%d deepest=%d items=%zu\n", book.pages.size(),
           book.pages.empty() ? 0 : book.pages[0].bits, deepest, book.items.size());
    return 0;
}

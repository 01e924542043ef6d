// Helpers shared by the stream and container suites: reading a stream to its
// end, and a temporary directory per test.
#ifndef OMBREL_TESTS_STREAM_TEST_SUPPORT_H
#define OMBREL_TESTS_STREAM_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bkstream.h"

// Everything a stream yields until a read fails or gives nothing; `result`
// gets the last read's result.
inline std::string readAll(BkStream& stream, BkStreamResult* result = nullptr) {
    std::string out;
    char chunk[3000];
    for (;;) {
        uint32_t got = 0;
        BkStreamResult r = stream.read(chunk, sizeof(chunk), &got);
        if (result) *result = r;
        if (r != BK_RES_OK || got == 0) break;
        out.append(chunk, got);
    }
    return out;
}

// A fresh directory, removed with its files at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = ::testing::TempDir() + "ombrel-streams-XXXXXX";
        path = mkdtemp(&pattern[0]) ? pattern : std::string();
    }
    ~TempDir() {
        std::string command = "rm -rf '" + path + "'";
        if (!path.empty() && system(command.c_str()) != 0) ADD_FAILURE() << command;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }
    void write(const std::string& name, const std::string& data) const {
        FILE* f = fopen(file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }

    std::string path;
};

#endif

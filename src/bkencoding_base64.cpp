// Base64 both ways, for pictures written into documents as text.
#include "bkencoding.h"

namespace {

// A digit's index here is the value base64Value returns for it, so the two must change together or
// decoding no longer inverts encoding.
const char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

int base64Value(unsigned char ch) {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9') return ch - '0' + 52;
    if (ch == '+') return 62;
    if (ch == '/') return 63;
    return -1;
}

std::string encodeBase64(const unsigned char* bytes, size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const size_t left = size - i;
        // Absent bytes count as zero bits: the single byte 0x4D gives 0x4D0000, digits 19 and 16,
        // hence "TQ==".
        uint32_t group = uint32_t(bytes[i]) << 16 | (left > 1 ? uint32_t(bytes[i + 1]) << 8 : 0) |
                         (left > 2 ? bytes[i + 2] : 0);
        out += kBase64Digits[group >> 18];
        out += kBase64Digits[(group >> 12) & 63];
        out += left > 1 ? kBase64Digits[(group >> 6) & 63] : '=';
        out += left > 2 ? kBase64Digits[group & 63] : '=';
    }
    return out;
}

std::vector<unsigned char> decodeBase64(const char* text, size_t length) {
    std::vector<unsigned char> bytes;
    bytes.reserve(length / 4 * 3);
    uint32_t group = 0;
    int bits = 0;
    for (size_t i = 0; i < length && text[i] != '='; ++i) {
        const int value = base64Value((unsigned char)text[i]);
        if (value < 0) continue;
        // The mask drops only bits already output, since at most 12 are pending here.
        group = (group << 6 | uint32_t(value)) & 0xFFFFFF;
        bits += 6;
        // For "TWE=", 19 and 22 make 1238 with 12 bits; shifting by 4 yields 77, and 4 bits wait
        // for the next digit.
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back((unsigned char)(group >> bits));
        }
    }
    // Fewer than 8 leftover bits are discarded, so a lone digit yields no byte.
    return bytes;
}

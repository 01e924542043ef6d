// Pictures written into a content document as data: URLs, percent-encoded
// or base64, turned into their bytes before they join the book.
#include <cstring>

#include "bkencoding.h"
#include "bkepub.h"

namespace {

int hexValue(lChar16 ch) {
    if (ch >= '0' && ch <= '9') return int(ch - '0');
    if (ch >= 'a' && ch <= 'f') return int(ch - 'a' + 10);
    if (ch >= 'A' && ch <= 'F') return int(ch - 'A' + 10);
    return -1;
}

bool isBlank(lChar16 ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f';
}

// Percent escapes become their bytes, any other character its UTF-8. False
// on a broken escape or past the limit.
bool decodePercent(const lChar16* text, int length, std::vector<uint8_t>& bytes) {
    for (int i = 0; i < length; ++i) {
        lChar16 ch = text[i];
        if (ch == '%') {
            int high = i + 2 < length ? hexValue(text[i + 1]) : -1;
            int low = high >= 0 ? hexValue(text[i + 2]) : -1;
            if (low < 0) return false;
            bytes.push_back(uint8_t(high << 4 | low));
            i += 2;
        } else if (ch < 0x80) {
            bytes.push_back(uint8_t(ch));
        } else {
            lString8 encoded = encodeUtf8(lString16(&ch, 1));  // rare: URLs are ASCII
            bytes.insert(bytes.end(), encoded.c_str(), encoded.c_str() + encoded.length());
        }
        if (bytes.size() > kEpubMaxDataUrlBytes) return false;
    }
    return true;
}

// Base64 text is the alphabet, blanks between groups and padding at the
// end; anything else is damage, not a picture.
bool decodeBase64Text(const lChar16* text, int length, std::vector<uint8_t>& bytes) {
    if (size_t(length) / 4 * 3 > kEpubMaxDataUrlBytes + 3) return false;
    std::string ascii;
    ascii.reserve(size_t(length));
    bool padding = false;
    for (int i = 0; i < length; ++i) {
        lChar16 ch = text[i];
        if (isBlank(ch)) continue;
        if (ch == '=') {
            padding = true;
        } else if (padding || ch >= 0x80 || base64Value((unsigned char)ch) < 0) {
            return false;
        }
        ascii.push_back(char(ch));
    }
    std::vector<unsigned char> decoded = decodeBase64(ascii.data(), ascii.size());
    if (decoded.size() > kEpubMaxDataUrlBytes) return false;
    bytes.assign(decoded.begin(), decoded.end());
    return true;
}

}  // namespace

bool decodeDataUrl(const lString16& url, lString16& mediaType, std::vector<uint8_t>& bytes) {
    bytes.clear();
    mediaType.clear();
    if (!url.startsWith(lString16(L"data:"))) return false;
    int comma = url.find(lString16(L","));
    if (comma < 0) return false;
    // data:[<type>][;param=value]*[;base64],<data>
    lString16 header = url.substr(5, comma - 5);
    header.toLower();
    bool base64 = header.endsWith(lString16(L";base64"));
    if (base64) header = header.substr(0, header.length() - 7);
    int semicolon = header.find(lString16(L";"));
    mediaType = semicolon < 0 ? header : header.substr(0, semicolon);
    mediaType.trim();
    if (mediaType.empty()) mediaType = lString16(L"text/plain");
    const lChar16* data = url.c_str() + comma + 1;
    int length = url.length() - comma - 1;
    bool decoded =
        base64 ? decodeBase64Text(data, length, bytes) : decodePercent(data, length, bytes);
    if (!decoded) bytes.clear();
    return decoded && !bytes.empty();
}

bool looksLikePicture(const std::vector<uint8_t>& bytes) {
    const uint8_t* head = bytes.data();
    size_t size = bytes.size();
    auto startsWith = [&](const char* magic, size_t at = 0) {
        size_t length = std::strlen(magic);
        return size >= at + length && std::memcmp(head + at, magic, length) == 0;
    };
    if (startsWith("\x89PNG") || startsWith("\xFF\xD8") || startsWith("GIF87a") ||
        startsWith("GIF89a") || (startsWith("RIFF") && startsWith("WEBP", 8)) ||
        startsWith("\x1F\x8B"))
        return true;
    // SVG: markup, past blanks and a byte order mark.
    size_t at = startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < size &&
           (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n'))
        ++at;
    return at < size && head[at] == '<';
}

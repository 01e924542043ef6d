// The settings text of property containers: load and save through streams,
// and whole-or-nothing saving of a settings file.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bkstream.h"
#include "omprops.h"

namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";
const int kReadChunkBytes = 64 * 1024;

bool isReadable(BkStream& stream) {
    int mode = stream.getMode();
    return mode == BK_OM_READ || mode == BK_OM_READ_WRITE;
}

bool isWritable(BkStream& stream) {
    int mode = stream.getMode();
    return mode == BK_OM_WRITE || mode == BK_OM_APPEND || mode == BK_OM_READ_WRITE;
}

// Reads from the current position to the end, at most kMaxSettingsTextBytes.
// False on a read error. `cut` tells that more data followed the limit.
bool readRemainder(BkStream& stream, std::vector<char>& data, bool& cut) {
    cut = false;
    while (data.size() < size_t(kMaxSettingsTextBytes)) {
        size_t offset = data.size();
        uint32_t want = uint32_t(std::min<size_t>(kReadChunkBytes, kMaxSettingsTextBytes - offset));
        data.resize(offset + want);
        uint32_t got = 0;
        BkStreamResult result = stream.read(data.data() + offset, want, &got);
        if (got > want) got = 0;  // a broken stream: trust nothing it gave
        data.resize(offset + got);
        if (got == 0) return result == BK_RES_OK || stream.eof();
    }
    char probe;
    uint32_t got = 0;
    stream.read(&probe, 1, &got);
    cut = got > 0;
    return true;
}

// Appends UTF-8 bytes to `out`; 0 bytes inside decode to 0 characters.
void appendDecodedUtf8(lString16& out, const char* bytes, int count) {
    int pieceStart = 0;
    for (int i = 0; i <= count; ++i) {
        if (i < count && bytes[i] != 0) continue;
        if (i > pieceStart) out += decodeUtf8(bytes + pieceStart, i - pieceStart);
        if (i < count) out.append(1, lChar16(0));
        pieceStart = i + 1;
    }
}

// Encodes wide text as UTF-8; 0 characters become 0 bytes.
void appendEncodedUtf8(std::string& out, const lString16& text) {
    int pieceStart = 0;
    int count = text.length();
    for (int i = 0; i <= count; ++i) {
        if (i < count && text[i] != 0) continue;
        if (i > pieceStart) {
            lString8 piece = encodeUtf8(text.substr(pieceStart, i - pieceStart));
            out.append(piece.c_str(), size_t(piece.length()));
        }
        if (i < count) out.push_back('\0');
        pieceStart = i + 1;
    }
}

void appendEscaped(std::string& out, const std::string& value) {
    if (value.find_first_of(std::string("\0\n\r\\", 4)) == std::string::npos) {
        out += value;
        return;
    }
    for (char ch : value) {
        switch (ch) {
            case '\0':
                out += "\\0";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out.push_back(ch);
        }
    }
}

// Undoes the escapes in value bytes; a backslash ending the value stays.
std::string unescaped(const char* bytes, int count) {
    std::string out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        if (bytes[i] != '\\' || i + 1 == count) {
            out.push_back(bytes[i]);
            continue;
        }
        char next = bytes[++i];
        out.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next == '0' ? '\0' : next);
    }
    return out;
}

struct LoadedItem {
    lString8 name;  // without the target's prefix
    lString16 value;
};

// Parses one "name=value" line. False for a line without '=', with '=' first,
// with a 0 byte in its name or (for a view) outside the view's prefix.
bool parseLine(const lString8& prefix, const char* line, int length, LoadedItem& item) {
    const char* equals = static_cast<const char*>(memchr(line, '=', size_t(length)));
    if (!equals || equals == line) return false;
    int nameLength = int(equals - line);
    if (memchr(line, 0, size_t(nameLength))) return false;
    int prefixLength = prefix.length();
    if (nameLength < prefixLength || memcmp(line, prefix.c_str(), size_t(prefixLength)) != 0)
        return false;
    item.name = lString8(line + prefixLength, nameLength - prefixLength);

    const char* valueBytes = equals + 1;
    int valueLength = length - nameLength - 1;
    item.value.clear();
    if (memchr(valueBytes, '\\', size_t(valueLength))) {
        std::string plain = unescaped(valueBytes, valueLength);
        appendDecodedUtf8(item.value, plain.data(), int(plain.size()));
    } else {
        appendDecodedUtf8(item.value, valueBytes, valueLength);
    }
    return true;
}

// Stores the items in name order, so that each insertion lands at the end of
// what was loaded so far: a large file in any order loads in n log n. Of
// repeated names the last line wins, as if stored line by line.
void storeItems(OMPropAccessor& target, std::vector<LoadedItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const LoadedItem& a, const LoadedItem& b) {
        return comparePropNames(a.name.c_str(), b.name.c_str()) < 0;
    });
    for (size_t i = 0; i < items.size(); ++i) {
        bool repeated = i + 1 < items.size() &&
                        comparePropNames(items[i].name.c_str(), items[i + 1].name.c_str()) == 0;
        if (!repeated) target.setString(items[i].name.c_str(), items[i].value);
    }
}

// Lines end at LF; a CR just before it belongs to the line end. Files this
// program writes never hold a bare CR or LF inside a value (they are
// escaped), so hand-edited files with LF-only lines load line by line too.
void loadSettingsText(OMPropAccessor& target, const char* data, int size) {
    if (size >= 3 && memcmp(data, kByteOrderMark, 3) == 0) {
        data += 3;
        size -= 3;
    }
    lString8 prefix = target.prefix();
    std::vector<LoadedItem> items;
    LoadedItem item;
    int lineStart = 0;
    while (lineStart < size) {
        const char* lf =
            static_cast<const char*>(memchr(data + lineStart, '\n', size_t(size - lineStart)));
        int lineEnd = lf ? int(lf - data) : size;
        int next = lf ? lineEnd + 1 : size;
        if (lineEnd > lineStart && data[lineEnd - 1] == '\r') --lineEnd;
        if (parseLine(prefix, data + lineStart, lineEnd - lineStart, item)) items.push_back(item);
        lineStart = next;
    }
    storeItems(target, items);
}

std::string formatSettingsText(const OMPropAccessor& source) {
    std::string text(kByteOrderMark);
    lString8 prefix = source.prefix();
    std::string value;
    int count = source.getCount();
    for (int i = 0; i < count; ++i) {
        text.append(prefix.c_str(), size_t(prefix.length()));
        text += source.getName(i);
        text += '=';
        value.clear();
        appendEncodedUtf8(value, source.getValue(i));
        appendEscaped(text, value);
        text += "\r\n";
    }
    return text;
}

}  // namespace

bool OMPropAccessor::load(const SharedRef<BkStream>& stream) {
    if (stream.isNull() || !isReadable(*stream)) return false;
    std::vector<char> data;
    bool cut = false;
    if (!readRemainder(*stream, data, cut) || data.empty()) return false;
    if (cut) {
        // Keep only the lines that ended within the limit.
        size_t keep = data.size();
        while (keep > 0 && data[keep - 1] != '\n')
            --keep;
        OMLog::warn("settings text longer than %d bytes: the rest is ignored",
                    kMaxSettingsTextBytes);
        data.resize(keep);
    }
    loadSettingsText(*this, data.data(), int(data.size()));
    return true;
}

bool OMPropAccessor::save(const SharedRef<BkStream>& stream) const {
    if (stream.isNull() || !isWritable(*stream)) return false;
    std::string text = formatSettingsText(*this);
    return writeWholeText(stream, text.data(), text.size());
}

bool writeWholeText(const SharedRef<BkStream>& stream, const char* data, size_t size) {
    if (stream.isNull() || !isWritable(*stream) || size > UINT32_MAX) return false;
    uint32_t written = 0;
    BkStreamResult result = stream->write(data, uint32_t(size), &written);
    return result == BK_RES_OK && written == size;
}

bool OMPropAccessor::loadFromFile(const lString16& path) {
    if (path.empty()) return false;
    return load(openFileStream(path.c_str(), BK_OM_READ));
}

bool OMPropAccessor::saveToFile(const lString16& path) const {
    std::string text = formatSettingsText(*this);
    return replaceFileWhole(path, text.data(), text.size());
}

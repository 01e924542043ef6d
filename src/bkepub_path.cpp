// Paths inside an EPUB: hrefs resolved against their document, percent
// escapes decoded as UTF-8, and every way out of the archive refused.
#include "bkepub.h"

namespace {

int hexValue(lChar16 ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// "%xx" escapes become the bytes they name, read together as UTF-8; a
// malformed escape stays as written.
lString16 percentDecode(const lString16& text) {
    if (text.find(lString16(L"%")) < 0) return text;
    lString8 bytes;
    lString8 utf8 = encodeUtf8(text);
    for (int i = 0; i < utf8.length(); ++i) {
        int high = i + 2 < utf8.length() ? hexValue(lChar16(utf8[i + 1])) : -1;
        int low = high >= 0 ? hexValue(lChar16(utf8[i + 2])) : -1;
        if (utf8[i] == '%' && low >= 0) {
            bytes.append(1, char(high * 16 + low));
            i += 2;
        } else {
            bytes.append(1, utf8[i]);
        }
    }
    return decodeUtf8(bytes);
}

// Appends the steps of `path` to `steps`; false when ".." climbs above the
// root.
bool applySteps(const lString16& path, std::vector<lString16>& steps) {
    int start = 0;
    for (int i = 0; i <= path.length(); ++i) {
        if (i < path.length() && path[i] != '/') continue;
        lString16 step = path.substr(start, i - start);
        start = i + 1;
        if (step.empty() || step == L".") continue;
        if (step == L"..") {
            if (steps.empty()) return false;  // Rule: never above the archive root
            steps.pop_back();
            continue;
        }
        steps.push_back(step);
    }
    return true;
}

}  // namespace

bool hasUrlScheme(const lString16& href) {
    for (int i = 0; i < href.length(); ++i) {
        lChar16 ch = href[i];
        bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        bool schemeChar =
            letter || (i > 0 && ((ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.'));
        if (ch == ':') return i > 0;
        if (!schemeChar) return false;
    }
    return false;
}

lString16 resolveEpubHref(const lString16& basePath, const lString16& href, lString16* fragment) {
    lString16 target = href;
    target.trim();
    if (fragment) fragment->clear();
    int hash = target.find(lString16(L"#"));
    if (hash >= 0) {
        if (fragment) *fragment = percentDecode(target.substr(hash + 1, target.length()));
        target = target.substr(0, hash);
    }
    int query = target.find(lString16(L"?"));
    if (query >= 0) target = target.substr(0, query);
    if (hasUrlScheme(target)) return lString16();                // Rule: no file:, http: or others
    if (target.startsWith(lString16(L"/"))) return lString16();  // Rule: no absolute paths
    target = percentDecode(target);
    for (int i = 0; i < target.length(); ++i)
        if (target[i] == 0 || target[i] == '\\') return lString16();
    std::vector<lString16> steps;
    int slash = basePath.length() - 1;
    while (slash >= 0 && basePath[slash] != '/')
        --slash;
    if (target.empty()) return basePath;  // "#x": the document itself
    if (slash > 0 && !applySteps(basePath.substr(0, slash), steps)) return lString16();
    if (!applySteps(target, steps) || steps.empty()) return lString16();
    lString16 path;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i) path.append(L"/");
        path.append(steps[i]);
    }
    return path;
}

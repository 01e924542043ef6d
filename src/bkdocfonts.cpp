// Reading an EPUB's embedded fonts out of its archive.
#include "bkdocfonts.h"

#include <map>
#include <set>
#include <string>

#include "bklog.h"

namespace {

// Formats FreeType reads: TrueType and OpenType (also as collections), WOFF
// and WOFF2. A source without a hint is tried.
bool isReadableFormat(const lString8& format) {
    // Formats must match one of these spellings exactly, as no case is folded here; the empty
    // string stands for a source without a hint.
    static const char* const kFormats[] = {"",
                                           "truetype",
                                           "opentype",
                                           "woff",
                                           "woff2",
                                           "collection",
                                           "truetype-variations",
                                           "opentype-variations",
                                           "woff-variations",
                                           "woff2-variations"};
    for (const char* known : kFormats)
        if (format == known) return true;
    return false;
}

// The entry's bytes, restored when obfuscated; null when it is missing,
// empty or larger than kMaxEmbeddedFontBytes.
BkFontData readFontEntry(BkContainer& archive, const lString16& path, BkEpubObfuscation method,
                         const BkEpubPackage& package) {
    SharedRef<BkStream> entry = archive.openStream(path.c_str(), BK_OM_READ);
    if (entry.isNull()) {
        OMLog::warn("embedded font %s is not in the book", encodeUtf8(path).c_str());
        return nullptr;
    }
    uint32_t size = entry->getSize();
    // Checked before the buffer is allocated, so an entry declaring a huge size costs no memory.
    // Exactly kMaxEmbeddedFontBytes is still accepted.
    if (size == 0 || size > kMaxEmbeddedFontBytes) {
        OMLog::warn("embedded font %s: %u bytes, not read", encodeUtf8(path).c_str(), size);
        return nullptr;
    }
    std::vector<uint8_t> bytes(size);
    // Starts at zero so that a read which delivers nothing leaves an empty buffer and ends in
    // null; the count, not the call's result, decides.
    uint32_t got = 0;
    entry->read(bytes.data(), size, &got);
    bytes.resize(got);  // a truncated entry gives what it holds
    if (bytes.empty()) return nullptr;
    if (method != BkEpubObfuscation::None) {
        std::vector<uint8_t> key = epubObfuscationKey(method, package);
        if (key.empty())
            OMLog::warn("embedded font %s: no identifier to restore it with",
                        encodeUtf8(path).c_str());
        deobfuscateEpubFont(bytes, method, key);
    }
    // Moving the buffer avoids a second copy of up to 32 MiB; being shared and const, it can serve
    // several rules at once.
    return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

// Carries the state of one loading run: load() takes each rule, dataOf() finds or reads the bytes,
// and the two memories of rules and entries keep repeats cheap. It holds references, so the
// archive, package and face set must outlive it.
class FontLoader {
public:
    FontLoader(BkContainer& archive, const BkEpubPackage& package, BkEmbeddedFonts& fonts)
        : archive(archive),
          package(package),
          fonts(fonts),
          obfuscated(readEpubObfuscation(archive)) {}

    // Apart from a repeat, which changes no count, a rule adds one to exactly one of loaded,
    // failed and skipped.
    void load(const BkCssFontFace& rule) {
        // Each content document often repeats the same rules in its own
        // <style>: a rule seen before adds nothing.
        if (!rulesSeen.insert(keyOf(rule)).second) return;
        // Counts the faces already in the set, including those present before this run. The rule's
        // key is already stored, so its repeats are not counted as skipped again.
        if (int(fonts.getFaces().size()) >= kMaxEmbeddedFaces) {
            ++result.skipped;
            return;
        }
        bool triedAll = true;
        for (const BkCssFontSource& source : rule.sources) {
            // Passing over a source leaves triedAll true, so a rule with nothing but unusable
            // sources counts as failed.
            if (source.url.empty() || !isReadableFormat(source.format)) continue;
            BkEmbeddedFaceInfo info;
            info.family = rule.family;
            info.weight = rule.weight;
            info.italic = rule.italic;
            info.source = source.url;
            BkFontData bytes;
            if (!dataOf(decodeUtf8(source.url), bytes)) {
                triedAll = false;  // the read limit, not the font, stopped it
                break;
            }
            // Null bytes or a refused face lead on to the next source; the first accepted one ends
            // the rule, so it gives at most one face.
            if (bytes && fonts.addFace(info, bytes)) {
                ++result.loaded;
                return;
            }
        }
        // If the first source does not load and the second meets the read limit, the rule counts
        // as skipped, since an untried source might have worked.
        if (triedAll) {
            OMLog::warn("no font of @font-face %s loads; the text keeps the usual faces",
                        rule.family.c_str());
            ++result.failed;
        } else {
            ++result.skipped;
        }
    }

    BkEmbeddedFontsLoad result;

private:
    // Family "Serif", weight 700, italic, with source a.ttf of format truetype gives
    // "serif\n700i\na.ttf\ttruetype". Sources keep their order, so the same ones listed
    // differently make another key.
    static std::string keyOf(const BkCssFontFace& rule) {
        std::string key;
        for (int i = 0; i < rule.family.length(); ++i) {
            char ch = rule.family[i];
            key += ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch;
        }
        key += "\n" + std::to_string(rule.weight) + (rule.italic ? "i" : "n");
        for (const BkCssFontSource& source : rule.sources)
            key += std::string("\n") + source.url.c_str() + "\t" + source.format.c_str();
        return key;
    }

    // The entry's bytes (null when it does not read) from the first reading
    // on; false when the read limit is reached.
    bool dataOf(const lString16& path, BkFontData& bytes) {
        // A remembered null also returns true: an entry that failed is neither opened nor logged
        // again, and the caller moves to its next source.
        auto known = read.find(path);
        if (known != read.end()) {
            bytes = known->second;
            return true;
        }
        // Comes after the lookup, so known paths still work at the limit. Failed entries count
        // too: with a limit of 256, the 257th distinct path is refused.
        if (int(read.size()) >= kMaxEmbeddedFontReads) return false;
        // A path not in the map is stored plain and is read with None.
        auto method = obfuscated.find(path);
        bytes = readFontEntry(archive, path,
                              method == obfuscated.end() ? BkEpubObfuscation::None : method->second,
                              package);
        read[path] = bytes;
        return true;
    }

    BkContainer& archive;
    const BkEpubPackage& package;
    BkEmbeddedFonts& fonts;
    // Filled once in the constructor, then only looked up by archive path.
    std::map<lString16, BkEpubObfuscation> obfuscated;
    // Null values are kept on purpose; the map's size is also the number of reads spent.
    std::map<lString16, BkFontData> read;
    std::set<std::string> rulesSeen;
};

}  // namespace

BkEmbeddedFontsLoad loadEmbeddedFonts(BkContainer& archive, const BkEpubPackage& package,
                                      const std::vector<BkCssFontFace>& rules,
                                      BkEmbeddedFonts& fonts) {
    if (rules.empty()) return BkEmbeddedFontsLoad();
    FontLoader loader(archive, package, fonts);
    // Earlier rules use up the face and read limits first, so the order of the rules decides which
    // are skipped.
    for (const BkCssFontFace& rule : rules)
        loader.load(rule);
    return loader.result;
}

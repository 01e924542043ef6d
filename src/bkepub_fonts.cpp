// Font obfuscation: which entries encryption.xml hides from copying, the key
// each method derives from the package, and undoing it.
#include <nettle/sha1.h>

#include "bkepub_imp.h"

namespace bkepub {

BkEpubObfuscation obfuscationOfAlgorithm(const lString16& algorithm) {
    if (algorithm == L"http://www.idpf.org/2008/embedding") return BkEpubObfuscation::Idpf;
    if (algorithm == L"http://ns.adobe.com/pdf/enc#RC") return BkEpubObfuscation::Adobe;
    return BkEpubObfuscation::None;
}

}  // namespace bkepub

using namespace bkepub;

namespace {

bool isXmlBlank(lChar16 ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

// Hashes the identifier's UTF-8 bytes after dropping blanks anywhere in it, so line breaks or
// indentation inside the element do not change the key. The result is 20 bytes even for an empty
// identifier, so an empty key never comes from here.
std::vector<uint8_t> idpfKey(const lString16& uniqueIdentifier) {
    lString16 compact;
    for (int i = 0; i < uniqueIdentifier.length(); ++i)
        if (!isXmlBlank(uniqueIdentifier[i])) compact += uniqueIdentifier[i];
    lString8 bytes = encodeUtf8(compact);
    std::vector<uint8_t> key(SHA1_DIGEST_SIZE);
    sha1_ctx context;
    sha1_init(&context);
    sha1_update(&context, size_t(bytes.length()), reinterpret_cast<const uint8_t*>(bytes.c_str()));
    sha1_digest(&context, key.size(), key.data());
    return key;
}

int hexValue(lChar16 ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// The 16 bytes of "urn:uuid:" followed by 32 hex digits (dashes anywhere);
// empty for anything else.
std::vector<uint8_t> uuidBytes(const lString16& identifier) {
    lString16 lower = identifier;
    lower.trim();
    lower.toLower();
    const lString16 prefix(L"urn:uuid:");
    if (!lower.startsWith(prefix)) return {};
    std::vector<uint8_t> bytes;
    // Holds the high digit of a pair until its low digit arrives, -1 between pairs. For "4f", 4
    // waits here, then 4 * 16 + 15 pushes 79. Dashes are skipped before this, so one may even
    // split a pair.
    int pending = -1;
    for (int i = prefix.length(); i < lower.length(); ++i) {
        if (lower[i] == '-') continue;
        int digit = hexValue(lower[i]);
        // With 16 bytes stored, a 33rd digit is refused here, so the vector never outgrows the
        // key.
        if (digit < 0 || bytes.size() == 16) return {};
        if (pending < 0) {
            pending = digit;
        } else {
            bytes.push_back(uint8_t(pending * 16 + digit));
            pending = -1;
        }
    }
    // Catches too few digits: 31 of them leave 15 bytes and one digit pending.
    if (bytes.size() != 16 || pending >= 0) return {};
    return bytes;
}

// The unique identifier is tried first, then the others in document order; the loop stops at the
// first that yields a key.
std::vector<uint8_t> adobeKey(const BkEpubPackage& package) {
    std::vector<uint8_t> key = uuidBytes(package.uniqueIdentifier);
    for (size_t i = 0; key.empty() && i < package.identifiers.size(); ++i)
        key = uuidBytes(package.identifiers[i]);
    return key;
}

}  // namespace

std::map<lString16, BkEpubObfuscation> readEpubObfuscation(BkContainer& archive) {
    std::map<lString16, BkEpubObfuscation> entries;
    std::unique_ptr<ldomDocument> encryption =
        readXmlEntry(archive, lString16(L"META-INF/encryption.xml"));
    if (!encryption) return entries;
    forEachDescendant(encryption->getRootNode(), "encrypteddata", [&](ldomElement* data) {
        BkEpubObfuscation method = obfuscationOfAlgorithm(
            attributeOf(findDescendant(data, "encryptionmethod"), "Algorithm"));
        if (method == BkEpubObfuscation::None) return;
        forEachDescendant(data, "cipherreference", [&](ldomElement* reference) {
            // References are relative to the archive root.
            lString16 path = resolveEpubHref(lString16(), attributeOf(reference, "URI"));
            // An unresolvable reference is dropped. When a path is listed twice, the later method
            // replaces the earlier one.
            if (!path.empty()) entries[path] = method;
        });
    });
    return entries;
}

std::vector<uint8_t> epubObfuscationKey(BkEpubObfuscation method, const BkEpubPackage& package) {
    switch (method) {
        case BkEpubObfuscation::Idpf:
            return idpfKey(package.uniqueIdentifier);
        case BkEpubObfuscation::Adobe:
            return adobeKey(package);
        case BkEpubObfuscation::None:
            break;
    }
    return {};
}

void deobfuscateEpubFont(std::vector<uint8_t>& data, BkEpubObfuscation method,
                         const std::vector<uint8_t>& key) {
    if (key.empty()) return;
    size_t covered = method == BkEpubObfuscation::Idpf    ? kEpubIdpfObfuscatedBytes
                     : method == BkEpubObfuscation::Adobe ? kEpubAdobeObfuscatedBytes
                                                          : 0;
    // A file shorter than the covered range is changed over its whole length.
    covered = std::min(covered, data.size());
    // The key repeats from the first byte: 20 bytes fit 52 times into 1040, 16 bytes 64 times into
    // 1024. Later bytes stay as they are.
    for (size_t i = 0; i < covered; ++i)
        data[i] ^= key[i % key.size()];
}

// The writing mode of a content document. Its html and body elements are
// not kept (each document becomes a section of the one tree), yet they are
// where a publication sets its pages vertical: by their style attribute, or
// by rules of the document's sheets for html, body, :root or their class or
// id. Those declarations are carried to the section, where the style sheet
// machinery reads them like any inline style.
#include <cctype>
#include <string>
#include <vector>

#include "bkepub_imp.h"

namespace {

// Properties carried to the section, lower case: the writing mode and the
// inherited ones that say how its lines stand and where their marks go.
const char* const kFlowProperties[] = {"writing-mode",
                                       "-epub-writing-mode",
                                       "-webkit-writing-mode",
                                       "text-orientation",
                                       "-epub-text-orientation",
                                       "-webkit-text-orientation",
                                       "text-underline-position",
                                       "-epub-text-underline-position",
                                       "text-emphasis-position",
                                       "-epub-text-emphasis-position",
                                       "-webkit-text-emphasis-position"};

std::string lowerTrimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n\f");
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(" \t\r\n\f");
    std::string out = text.substr(first, last - first + 1);
    for (char& ch : out)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

bool isFlowProperty(const std::string& name) {
    for (const char* property : kFlowProperties)
        if (name == property) return true;
    return false;
}

// The flow declarations of a declaration block's text, each ended by ";".
void appendFlowDeclarations(const std::string& block, std::string& out) {
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find(';', start);
        if (end == std::string::npos) end = block.size();
        std::string declaration = block.substr(start, end - start);
        size_t colon = declaration.find(':');
        if (colon != std::string::npos &&
            isFlowProperty(lowerTrimmed(declaration.substr(0, colon)))) {
            out += lowerTrimmed(declaration.substr(0, colon));
            out += ':';
            out += lowerTrimmed(declaration.substr(colon + 1));
            out += ';';
        }
        start = end + 1;
    }
}

std::string withoutComments(const std::string& sheet) {
    std::string out;
    out.reserve(sheet.size());
    for (size_t i = 0; i < sheet.size(); ++i) {
        if (sheet.compare(i, 2, "/*") == 0) {
            size_t close = sheet.find("*/", i + 2);
            if (close == std::string::npos) break;
            i = close + 1;
            continue;
        }
        out += sheet[i];
    }
    return out;
}

std::vector<std::string> wordsOf(const lString16& list) {
    std::vector<std::string> words;
    std::string word;
    for (char ch : lowerTrimmed(std::string(encodeUtf8(list).c_str())) + " ") {
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += ch;
        }
    }
    return words;
}

// Whether one selector of a list names the root element or the body alone.
bool selectsRoot(const std::string& selector, const std::vector<bkepub::BkRootElement>& roots) {
    if (selector == ":root") return true;
    for (const bkepub::BkRootElement& root : roots) {
        std::string name = root.name;
        if (selector == name) return true;
        for (const std::string& cls : wordsOf(root.classes))
            if (selector == "." + cls || selector == name + "." + cls) return true;
        std::string id = lowerTrimmed(std::string(encodeUtf8(root.id).c_str()));
        if (!id.empty() && (selector == "#" + id || selector == name + "#" + id)) return true;
    }
    return false;
}

bool selectsRootList(const std::string& selectors,
                     const std::vector<bkepub::BkRootElement>& roots) {
    size_t start = 0;
    while (start <= selectors.size()) {
        size_t end = selectors.find(',', start);
        if (end == std::string::npos) end = selectors.size();
        if (selectsRoot(lowerTrimmed(selectors.substr(start, end - start)), roots)) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

lString16 bkepub::rootFlowStyle(const lString8& documentSheets,
                                const std::vector<BkRootElement>& roots) {
    std::string sheet = withoutComments(std::string(documentSheets.c_str()));
    std::string out;
    size_t start = 0;
    while (start < sheet.size()) {
        size_t open = sheet.find('{', start);
        if (open == std::string::npos) break;
        std::string selectors = lowerTrimmed(sheet.substr(start, open - start));
        if (!selectors.empty() && selectors[0] == '@') {
            // An at-rule's own block (@media) holds rules: read on inside it.
            start = open + 1;
            continue;
        }
        size_t close = sheet.find('}', open);
        if (close == std::string::npos) close = sheet.size();
        if (selectsRootList(selectors, roots))
            appendFlowDeclarations(sheet.substr(open + 1, close - open - 1), out);
        start = close + 1;
        // The end of an at-rule's block.
        while (start < sheet.size() &&
               (sheet[start] == '}' || std::isspace(static_cast<unsigned char>(sheet[start]))))
            ++start;
    }
    // Style attributes come after every rule, the body's last: it is the
    // one the section's content inherits from.
    for (const BkRootElement& root : roots)
        appendFlowDeclarations(std::string(encodeUtf8(root.style).c_str()), out);
    return decodeUtf8(lString8(out.c_str()));
}

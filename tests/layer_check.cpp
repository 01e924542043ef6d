// Reading the module list, the includes of src/ and the allow-list, and
// judging each include against the list's order.
#include "layer_check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// File names are taken without their folders: modules are known by name.
struct SourceFile {
    // Keeps its extension, as both the allow-list keys and the reports name the file this way;
    // moduleRank strips it when needed.
    std::string name;
    std::vector<std::string> includes;  // the headers of its `#include "..."` lines
};

struct AllowedInclude {
    std::string reason;
    // Set by judgeInclude when the entry excuses an include; entries still false after the whole
    // tree is judged are reported as stale.
    bool used = false;
};

// A file that cannot be opened reads as an empty string, which is how an absent allow-list comes
// to mean no exceptions.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Carriage returns count as blanks because files are read in binary mode, so lines ending in CRLF
// parse like the others.
std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Rank of the module a file name belongs to in `modules`, or -1.
int moduleRank(const std::vector<std::string>& modules, const std::string& fileName) {
    std::string stem = fs::path(fileName).stem().string();
    int best = -1;
    for (size_t i = 0; i < modules.size(); ++i) {
        const std::string& module = modules[i];
        // The underscore keeps a module from claiming names that merely begin alike: bkimage owns
        // bkimage_png.cpp but not bkimages.cpp.
        bool owns = stem == module || stem.rfind(module + "_", 0) == 0;
        // The longest name wins wherever it stands in the list: with modules bk and bk_font,
        // bk_font_x.cpp goes to bk_font.
        if (owns && (best < 0 || module.size() > modules[size_t(best)].size())) best = int(i);
    }
    return best;
}

std::vector<SourceFile> readSourceFiles(const fs::path& srcDir) {
    // Anchored at the line start, so an include behind // does not count.
    static const std::regex includeLine(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(srcDir)) {
        std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp"))
            paths.push_back(entry.path());
    }
    // Directory iteration has no fixed order; sorting keeps the report the same from run to run.
    std::sort(paths.begin(), paths.end());
    std::vector<SourceFile> files;
    for (const fs::path& path : paths) {
        SourceFile file{path.filename().string(), {}};
        std::istringstream lines(readText(path));
        std::string line;
        std::smatch match;
        while (std::getline(lines, line))
            if (std::regex_search(line, match, includeLine))
                file.includes.push_back(fs::path(match[1].str()).filename().string());
        files.push_back(file);
    }
    return files;
}

// Entries keyed by "FILE -> HEADER"; malformed lines go to `problems`.
std::map<std::string, AllowedInclude> readAllowList(const fs::path& path,
                                                    std::vector<std::string>& problems) {
    static const std::regex entryLine(R"(^\s*(\S+)\s*->\s*(\S+)\s*:(.*)$)");
    std::map<std::string, AllowedInclude> allowed;
    std::istringstream lines(readText(path));
    std::string line;
    std::smatch match;
    // Blank and comment lines are counted too, so the number reported is the line's real place in
    // the file.
    for (int number = 1; std::getline(lines, line); ++number) {
        std::string content = trimmed(line);
        if (content.empty() || content[0] == '#') continue;
        std::string where = path.filename().string() + ":" + std::to_string(number);
        if (!std::regex_match(content, match, entryLine)) {
            problems.push_back(where + ": not of the form \"FILE -> HEADER: reason\"");
        } else if (trimmed(match[3].str()).empty()) {
            problems.push_back(where + ": the exception gives no reason");
        } else {
            // The key is rebuilt with one space on each side of the arrow, whatever the line used,
            // and must match the one judgeInclude looks up. A repeated entry replaces the earlier
            // reason.
            allowed[match[1].str() + " -> " + match[2].str()].reason = trimmed(match[3].str());
        }
    }
    return allowed;
}

// The problem with `file` (of module rank `from`) including `header`, or "".
// Marks the allow-list entry that excuses it as used.
std::string judgeInclude(const std::vector<std::string>& modules, int from, const std::string& file,
                         const std::string& header,
                         std::map<std::string, AllowedInclude>& allowed) {
    // `from` must be a valid rank, since it indexes `modules` in the message below.
    int to = moduleRank(modules, header);
    // Decided before the allow-list is consulted, so no entry can excuse a header without a
    // module.
    if (to < 0) return file + " includes " + header + ", which belongs to no module listed";
    // Equal ranks mean the file's own module. Returning before the lookup leaves an entry for a
    // permitted include unused, so it is reported later.
    if (to <= from) return std::string();
    auto exception = allowed.find(file + " -> " + header);
    if (exception != allowed.end()) {
        exception->second.used = true;
        return std::string();
    }
    return file + " includes " + header + ": " + modules[size_t(from)] + " is listed before " +
           modules[size_t(to)];
}

}  // namespace

std::vector<std::string> readModuleList(const std::string& cmakeText) {
    static const std::string opening = "set(OMENGINE_MODULES";
    std::vector<std::string> modules;
    size_t start = cmakeText.find(opening);
    if (start == std::string::npos) return modules;
    std::istringstream lines(cmakeText.substr(start + opening.size()));
    std::string line;
    while (std::getline(lines, line)) {
        // The comment is cut first, so a parenthesis inside it does not end the list.
        std::string code = line.substr(0, line.find('#'));
        size_t closing = code.find(')');
        std::istringstream words(code.substr(0, closing));
        std::string word;
        while (words >> word)
            modules.push_back(word);
        // Tested after the words are taken, so names on the closing line still count: "bkfont
        // bkimage)" adds both.
        if (closing != std::string::npos) break;
    }
    return modules;
}

// Problems come in three groups: malformed allow-list lines, then files in path order, then stale
// entries.
std::vector<std::string> findLayerProblems(const std::string& root,
                                           const std::string& allowListPath) {
    std::vector<std::string> problems;
    std::vector<std::string> modules = readModuleList(readText(fs::path(root) / "CMakeLists.txt"));
    if (modules.empty()) return {"CMakeLists.txt lists no OMENGINE_MODULES"};
    // Checked up front because iterating over a missing folder would throw.
    if (!fs::is_directory(fs::path(root) / "src")) return {"no src/ folder under " + root};
    std::map<std::string, AllowedInclude> allowed = readAllowList(allowListPath, problems);

    for (const SourceFile& file : readSourceFiles(fs::path(root) / "src")) {
        int from = moduleRank(modules, file.name);
        if (from < 0) {
            problems.push_back(file.name + " belongs to no module listed");
            // A rank of -1 must not reach judgeInclude, which would use it as an index.
            continue;
        }
        for (const std::string& header : file.includes) {
            std::string problem = judgeInclude(modules, from, file.name, header, allowed);
            if (!problem.empty()) problems.push_back(problem);
        }
    }
    // Has to follow the loop over all files, as any of them may be the one that uses an entry.
    for (const auto& [entry, exception] : allowed)
        if (!exception.used)
            problems.push_back("allow-list entry \"" + entry +
                               "\" matches no upward include any more: delete it");
    return problems;
}

// The engine's layers: the source tree includes no later module than the
// module list allows, and the check itself catches an upward include, a stale
// or unexplained exception and a file outside every module.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "layer_check.h"
#include "stream_test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs findLayerProblems over the real source tree and over small trees built on disk, and
// compares the problem lines it returns with exact expected texts. A FixtureTree holds a temporary
// folder that a test fills with CMakeLists.txt, sources under src/ and sometimes an allow-list;
// problems() then hands the folder and the list's path to the checker. The last test gives
// readModuleList plain strings and needs no disk. Results are compared as whole vectors, so the
// order and wording of the messages count too.
const char kAllowListName[] = "layer_exceptions.txt";

std::string allProblems(const std::vector<std::string>& problems) {
    std::string text;
    for (const std::string& problem : problems)
        text += "\n  " + problem;
    return text;
}

// A source tree in a temporary folder: CMakeLists.txt, src/ and an allow-list.
class FixtureTree {
public:
    void write(const std::string& relativePath, const std::string& text) const {
        fs::path path = fs::path(dir.path) / relativePath;
        // An output stream creates no folders, so src/bottom has to exist before
        // src/bottom/low.cpp can be opened.
        fs::create_directories(path.parent_path());
        // The unnamed stream closes at the end of this statement, so the text is in the file
        // before problems() reads it.
        std::ofstream(path, std::ios::binary) << text;
    }
    void append(const std::string& relativePath, const std::string& text) const {
        std::ofstream(fs::path(dir.path) / relativePath, std::ios::binary | std::ios::app) << text;
    }
    std::vector<std::string> problems() const {
        // Many cases write no allow-list; the checker then gets the path of an absent file and
        // must not report that as a problem.
        return findLayerProblems(dir.path, dir.file(kAllowListName));
    }

    TempDir dir;
};

TEST(EngineLayers, SourceTreeIncludesNoLaterModule) {
    std::vector<std::string> problems =
        findLayerProblems(OMBREL_SOURCE_DIR, OMBREL_SOURCE_DIR "/tests/layer_exceptions.txt");
    EXPECT_TRUE(problems.empty()) << "Fix the include, or the order of OMENGINE_MODULES:"
                                  << allProblems(problems);
}

// The real tree with one include planted in its lowest layer.
TEST(EngineLayers, UpwardIncludePlantedInACopyOfTheTreeFails) {
    FixtureTree tree;
    // The module list, the sources and the exceptions are copied together, which leaves the
    // planted include as the one difference from the tree checked above.
    fs::copy_file(OMBREL_SOURCE_DIR "/CMakeLists.txt", fs::path(tree.dir.path) / "CMakeLists.txt");
    fs::copy(OMBREL_SOURCE_DIR "/src", fs::path(tree.dir.path) / "src",
             fs::copy_options::recursive);
    fs::copy_file(OMBREL_SOURCE_DIR "/tests/layer_exceptions.txt",
                  fs::path(tree.dir.path) / kAllowListName);
    tree.append("src/bkstring_convert.cpp", "#include \"omhistory.h\"\n");
    // The file's name is longer than its module's: bkstring_convert.cpp has to be counted under
    // bkstring. Exactly one line may come back.
    EXPECT_EQ(tree.problems(), std::vector<std::string>{
                                   "bkstring_convert.cpp includes omhistory.h: bkstring is listed "
                                   "before omhistory"});
}

struct LayerCase {
    const char* name;
    // Paths are relative to the fixture's folder, and an entry named kAllowListName becomes the
    // allow-list.
    std::vector<std::pair<std::string, std::string>> files;  // path, text
    std::vector<std::string> problems;
};

TEST(EngineLayers, FixtureTreesAreJudgedByTheListOrder) {
    // The comment in the list contains a closing parenthesis. If that ended the list, mid and high
    // would be unknown and the cases below would report files of no module.
    const std::string moduleList =
        "project(fixture)\n"
        "set(OMENGINE_MODULES\n"
        "  low  # the bottom (nothing below)\n"
        "  mid high)\n"
        "add_library(engine ${OMENGINE_MODULES})\n";
    // An exception without a reason is reported and also excuses nothing, so that case expects two
    // lines. Allow-list lines are counted from 1 with blank ones included: the malformed line
    // after an empty one is number 2.
    const LayerCase cases[] = {
        {"own module, earlier modules and system headers",
         {{"src/high.cpp",
           "#include \"high.h\"\n#include <vector>\n #  include \"mid.h\"\n#include \"low.h\"\n"},
          {"src/mid_parts.cpp", "#include \"mid.h\"\n#include \"low.h\"\n"},
          {"src/high.h", ""},
          {"src/mid.h", ""},
          {"src/low.h", ""}},
         {}},
        {"planted upward include in a header",
         {{"src/low.h", "#include \"high.h\"\n"}},
         {"low.h includes high.h: low is listed before high"}},
        {"upward include from a module's second source",
         {{"src/mid_extra.cpp", "#include \"mid.h\"\n#include \"high.h\"\n"}},
         {"mid_extra.cpp includes high.h: mid is listed before high"}},
        {"upward include from a subfolder, through a path",
         {{"src/bottom/low.cpp", "#include \"top/high.h\"\n"}},
         {"low.cpp includes high.h: low is listed before high"}},
        {"an include in a comment does not count",
         {{"src/low.cpp", "// #include \"high.h\"\n/* was: #include \"mid.h\" */\n"}},
         {}},
        {"exception with a reason",
         {{"src/low.h", "#include \"high.h\"\n"},
          {kAllowListName, "# why\nlow.h -> high.h: kept until the split\n"}},
         {}},
        {"exception without a reason",
         {{"src/low.h", "#include \"high.h\"\n"}, {kAllowListName, "low.h -> high.h:\n"}},
         {"layer_exceptions.txt:1: the exception gives no reason",
          "low.h includes high.h: low is listed before high"}},
        {"allow-list line of another form",
         {{"src/low.h", ""}, {kAllowListName, "\nlow.h needs high.h\n"}},
         {"layer_exceptions.txt:2: not of the form \"FILE -> HEADER: reason\""}},
        {"exception that matches no include any more",
         {{"src/mid.h", "#include \"low.h\"\n"}, {kAllowListName, "mid.h -> high.h: old\n"}},
         {"allow-list entry \"mid.h -> high.h\" matches no upward include any more: delete it"}},
        {"file of no listed module",
         {{"src/stray.cpp", "#include \"high.h\"\n"}},
         {"stray.cpp belongs to no module listed"}},
        {"header of no listed module",
         {{"src/low.cpp", "#include \"config.h\"\n"}},
         {"low.cpp includes config.h, which belongs to no module listed"}},
    };
    for (const LayerCase& c : cases) {
        // A new tree for each case keeps the files and exceptions of one case out of the next.
        FixtureTree tree;
        tree.write("CMakeLists.txt", moduleList);
        for (const auto& [path, text] : c.files)
            tree.write(path, text);
        EXPECT_EQ(tree.problems(), c.problems) << c.name;
    }
}

TEST(EngineLayers, TreeWithoutAModuleListFails) {
    FixtureTree tree;
    // This list has the right shape under another variable name, so taking the first set() found
    // would not do.
    tree.write("CMakeLists.txt", "project(fixture)\nset(OTHER_MODULES low)\n");
    tree.write("src/low.cpp", "");
    EXPECT_EQ(tree.problems(),
              std::vector<std::string>{"CMakeLists.txt lists no OMENGINE_MODULES"});
}

TEST(EngineLayers, ModuleListSkipsCommentsAndEndsAtItsParenthesis) {
    // a and b are read, the comment hides "c (d)" with its parenthesis, e is read, "# f" is
    // skipped, and g ends the list because the parenthesis touches it. h lies outside.
    EXPECT_EQ(readModuleList("set(OMENGINE_MODULES a b # c (d)\n  e\n  # f\n  g) h\n"),
              (std::vector<std::string>{"a", "b", "e", "g"}));
    EXPECT_EQ(readModuleList("set(OMENGINE_MODULES one)"), std::vector<std::string>{"one"});
}

}  // namespace

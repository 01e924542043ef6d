// Property containers, prefix views, typed values and the settings text.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bkstream.h"
#include "omprops.h"

namespace {

// A readable and writable memory stream holding `bytes`, positioned at 0.
SharedRef<BkStream> streamWith(const std::string& bytes) {
    SharedRef<BkStream> stream = createMemoryStream();
    uint32_t written = 0;
    // Empty text skips the write, so the stream stays at size 0.
    if (!bytes.empty()) stream->write(bytes.data(), uint32_t(bytes.size()), &written);
    // The write leaves the position behind the last byte, and load reads from the current position
    // on. Without the rewind it would find nothing and refuse the stream.
    stream->setPos(0);
    return stream;
}

// Everything in the stream, read from its start.
std::string bytesOf(const SharedRef<BkStream>& stream) {
    std::string bytes(stream->getSize(), '\0');
    stream->setPos(0);
    uint32_t got = 0;
    if (!bytes.empty()) stream->read(&bytes[0], uint32_t(bytes.size()), &got);
    // The buffer is sized for the whole stream. Trimming it to what was read keeps a short read
    // from leaving zero bytes at the end that a comparison would take for content.
    bytes.resize(got);
    return bytes;
}

std::string savedText(const OMPropAccessor& props) {
    SharedRef<BkStream> stream = createMemoryStream();
    // A failed save is reported without ending the test, so the caller still gets the bytes that
    // reached the stream.
    EXPECT_TRUE(props.save(stream));
    return bytesOf(stream);
}

OMPropRef loadedFrom(const std::string& text) {
    OMPropRef props = newPropContainer();
    // Expects the load to succeed, so this helper does not suit empty text: a stream with nothing
    // to read makes load return false.
    EXPECT_TRUE(props->load(streamWith(text)));
    return props;
}

// All items as "name=value" lines joined by '|', wide values as UTF-8.
std::string listing(const OMPropAccessor& props) {
    // Items come in index order, which is the sorted order of names, so expected strings must be
    // sorted too. For a view the names lack the prefix.
    std::string out;
    for (int i = 0; i < props.getCount(); ++i) {
        if (i) out += '|';
        lString8 value = encodeUtf8(props.getValue(i));
        out += props.getName(i);
        out += '=';
        // The explicit length keeps a value with a zero character whole: "a", zero, "b" adds three
        // bytes, where appending a plain C string would stop after the "a".
        out.append(value.c_str(), size_t(value.length()));
    }
    return out;
}

lString16 wide(const char* utf8) {
    // The text ends at its first zero byte, so a value that contains a zero character has to be
    // built by appending, as the escaping test does.
    return decodeUtf8(lString8(utf8));
}

const char kBom[] = "\xEF\xBB\xBF";

// A folder of its own under the system temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the six X characters in place and returns the same pointer, so the
        // pattern must be a writable array. The name is copied into path before the array goes out
        // of scope.
        char pattern[] = "/tmp/omprops-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() {
        // Clears one level only, which fits tests that leave files, links and empty folders. The
        // folder itself goes last because rmdir takes nothing but an empty folder.
        for (const std::string& name : entries()) {
            std::string full = path + "/" + name;
            // rmdir fails on a file or a symbolic link, and unlink then removes it. For a link
            // this takes away the link and not its target.
            if (rmdir(full.c_str()) != 0) unlink(full.c_str());
        }
        rmdir(path.c_str());
    }
    std::vector<std::string> entries() const {
        // Names come in whatever order readdir gives, so comparing the result with a fixed list is
        // reliable for a single name. A folder that cannot be opened gives an empty list.
        std::vector<std::string> names;
        DIR* dir = opendir(path.c_str());
        while (dirent* entry = dir ? readdir(dir) : nullptr) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        if (dir) closedir(dir);
        return names;
    }
    std::string path;
};

std::string fileText(const std::string& path) {
    std::string text;
    FILE* file = fopen(path.c_str(), "rb");
    // A marker that tells a missing file from an empty one. It cannot equal saved settings, since
    // those begin with the byte order mark.
    if (!file) return "<missing>";
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    fclose(file);
    return text;
}

}  // namespace

// ------------------------------------------------------------ typed values

TEST(PropTypedValues, IntegersParseDecimalAndRejectOtherText) {
    struct Case {
        const char* text;
        bool present;
        int value;
    } cases[] = {
        {"42", true, 42},    {"-17", true, -17}, {"0", true, 0}, {"2147483647", true, 2147483647},
        {"12abc", false, 0},  // trailing garbage
        {"abc", false, 0},   {"", false, 0},
    };
    OMPropRef props = newPropContainer();
    for (const Case& c : cases) {
        // One name serves all cases, and each set replaces the text of the case before it.
        props->setString("n", c.text);
        // The sentinel shows that a refused text leaves the output alone: for "12abc" getInt
        // returns false and value must still be -999, neither 0 nor a partly read 12.
        int value = -999;
        EXPECT_EQ(c.present, props->getInt("n", value)) << c.text;
        EXPECT_EQ(c.present ? c.value : -999, value) << c.text;
        // The fallback applies to an item that exists but does not parse, just as it does to a
        // missing name.
        EXPECT_EQ(c.present ? c.value : 7, props->getIntOr("n", 7)) << c.text;
    }
    EXPECT_EQ(5, props->getIntOr("missing", 5));
}

TEST(PropTypedValues, BooleansAcceptOnlyTheListedWords) {
    // Words match in all lower or all upper case, so "Yes" counts as absent although "yes" and
    // "YES" are true. Blanks are not trimmed either, as "yes " shows.
    struct Case {
        const char* text;
        int expected;  // 1 true, 0 false, -1 absent
    } cases[] = {
        {"true", 1},  {"TRUE", 1},  {"yes", 1}, {"YES", 1}, {"1", 1},
        {"false", 0}, {"FALSE", 0}, {"no", 0},  {"NO", 0},  {"0", 0},
        {"Yes", -1},  {"True", -1}, {"2", -1},  {"", -1},   {"yes ", -1},
    };
    OMPropRef props = newPropContainer();
    for (const Case& c : cases) {
        props->setString("b", c.text);
        bool value = false;
        bool present = props->getBool("b", value);
        EXPECT_EQ(c.expected >= 0, present) << c.text;
        if (present) {
            EXPECT_EQ(c.expected == 1, value) << c.text;
        } else {
            // The default is true on purpose: a getter that took unknown text for false would pass
            // with a default of false.
            EXPECT_TRUE(props->getBoolOr("b", true)) << c.text;
        }
    }
}

TEST(PropTypedValues, ColoursReadHashAndHexInEitherCase) {
    // Digits after the hash are read as one hexadecimal number. "#aB3" is therefore 0xAB3, with no
    // doubling of digits as in the short colours of style sheets.
    struct Case {
        const char* text;
        bool present;
        uint32_t value;
    } cases[] = {
        {"#ffffe0", true, 0xFFFFE0},
        {"#FFFFE0", true, 0xFFFFE0},
        {"#000060", true, 0x60},
        {"#aB3", true, 0xAB3},
        {"", false, 0},
        {"#", false, 0},  // no digits
        {"ffffe0", false, 0},
        {"#ffgfe0", false, 0},
        {"#ffffe0 ", false, 0},
    };
    OMPropRef props = newPropContainer();
    for (const Case& c : cases) {
        props->setString("c", c.text);
        uint32_t value = 1;
        EXPECT_EQ(c.present, props->getColor("c", value)) << c.text;
        // 0x123456 equals none of the values in the table, so getting it back proves that the
        // default was used.
        EXPECT_EQ(c.present ? c.value : 0x123456u, props->getColorOr("c", 0x123456)) << c.text;
    }
}

TEST(PropTypedValues, RectanglesAndPointsNeedEveryNumber) {
    // Each text is tried as both types, and the count of numbers decides: four make a rectangle,
    // two make a point, and three or five make neither.
    struct Case {
        const char* text;
        bool rectPresent;
        bool pointPresent;
    } cases[] = {
        {"{1,2,3,4}", true, false},
        {"{-10, 20 ,30,40}", true, false},  // blanks around numbers
        {"{5,6}", false, true},
        {"{1,2,3}", false, false},
        {"{1,2,3,4", false, false},
        {"1,2,3,4", false, false},
        {"{1,2,x,4}", false, false},
        {"{1,2,3,4,5}", false, false},
        {"{99999999999,2}", false, false},  // outside 32 bits
        {"", false, false},
    };
    OMPropRef props = newPropContainer();
    for (const Case& c : cases) {
        props->setString("g", c.text);
        bkRect rect;
        bkPoint point;
        EXPECT_EQ(c.rectPresent, props->getRect("g", rect)) << c.text;
        EXPECT_EQ(c.pointPresent, props->getPoint("g", point)) << c.text;
    }
    // The table checks presence alone. These lines check the numbers, including that blanks around
    // 20 do not disturb it and that negative coordinates keep their sign.
    props->setString("g", "{-10, 20 ,30,40}");
    EXPECT_EQ(bkRect(-10, 20, 30, 40), props->getRectOr("g", bkRect()));
    EXPECT_EQ(bkRect(1, 1, 2, 2), props->getRectOr("missing", bkRect(1, 1, 2, 2)));
    props->setString("g", "{5,-6}");
    EXPECT_EQ(bkPoint(5, -6), props->getPointOr("g", bkPoint()));
    EXPECT_EQ(bkPoint(3, 4), props->getPointOr("missing", bkPoint(3, 4)));
}

TEST(PropTypedValues, SettersWriteTheCanonicalText) {
    OMPropRef props = newPropContainer();
    // The smallest 32-bit integer is written as a subtraction because 2147483648 does not fit an
    // int, so putting a minus before it would give a wider type.
    props->setInt("int", -2147483647 - 1);
    props->setBool("yes", true);
    props->setBool("no", false);
    // Far outside 32 bits yet within the signed 64-bit range, which ends near -9.22e18, so a step
    // through a narrower type would show up here.
    props->setInt64("big", -9000000000000000000LL);
    props->setColor("colour", 0xFFFFE0);
    props->setColor("dark", 0x60);
    props->setRect("rect", bkRect(-1, 2, 300, 400));
    props->setPoint("point", bkPoint(7, -8));
    // The texts are the stored form: colours are lower case and padded to six digits, so 0x60
    // becomes #000060, and lists have no blanks. Items appear by name, not in the order they were
    // set.
    EXPECT_EQ(
        "big=-9000000000000000000|colour=#ffffe0|dark=#000060|int=-2147483648|no=false|"
        "point={7,-8}|rect={-1,2,300,400}|yes=true",
        listing(*props));
    int64_t big = 0;
    EXPECT_TRUE(props->getInt64("big", big));
    EXPECT_EQ(-9000000000000000000LL, big);
    EXPECT_EQ(0xFFFFE0u, props->getColorOr("colour", 0));
    EXPECT_EQ(12345, props->getInt64Or("missing", 12345));
}

TEST(PropTypedValues, StringDefaultsAreWidenedOnlyWhenAbsent) {
    OMPropRef props = newPropContainer();
    props->setString("title", wide("Война и мир"));
    // A stored value wins over the default, and the default may be given as narrow or wide text.
    EXPECT_EQ(wide("Война и мир"), props->getStringOr("title", "x"));
    EXPECT_EQ(lString16("fallback"), props->getStringOr("missing", "fallback"));
    EXPECT_EQ(wide("путь"), props->getStringOr("missing", wide("путь")));
    EXPECT_TRUE(props->contains("title"));
    // A lookup needs the whole name; the beginning of a stored name is no match.
    EXPECT_FALSE(props->contains("titl"));
}

// ---------------------------------------------------------- the container

TEST(PropContainer, KeepsNamesSortedAsSignedBytes) {
    OMPropRef props = newPropContainer();
    // The insertion order is deliberately mixed, so the sorted result cannot come from appending.
    const char* names[] = {"b", "a.b", "a", "\xC3\xA9t\xC3\xA9", "B", "ab", "a.a"};
    for (const char* name : names)
        props->setString(name, "v");
    // A byte of 0x80 and above is negative and sorts before ASCII; a name
    // sorts before the longer names it begins.
    std::vector<std::string> expected = {"\xC3\xA9t\xC3\xA9", "B", "a", "a.a", "a.b", "ab", "b"};
    // Stops the test on a wrong count, because the loop below uses the container's index on the
    // expected list.
    ASSERT_EQ(int(expected.size()), props->getCount());
    for (int i = 0; i < props->getCount(); ++i)
        EXPECT_EQ(expected[i], props->getName(i));
    for (const char* name : names)
        EXPECT_TRUE(props->contains(name)) << name;
    // As signed bytes 0x80 is -128 and 0x01 is 1, so the first sorts lower. An unsigned comparison
    // such as strcmp would turn this pair round.
    EXPECT_LT(comparePropNames("\x80", "\x01"), 0);
    EXPECT_LT(comparePropNames("a", "ab"), 0);
    EXPECT_EQ(0, comparePropNames("ab", "ab"));
}

TEST(PropContainer, RevisionCountsInsertsAndClearsButNotReplacements) {
    OMPropContainer props;
    // The checks compare with this starting value, so they do not depend on where the count
    // begins.
    uint64_t start = props.getRevision();
    props.setString("a", "1");
    props.setString("b", "2");
    EXPECT_EQ(start + 2, props.getRevision());
    props.setString("a", "changed");
    // Index 1 is "b". Replacing a value by index leaves the revision alone just as replacing by
    // name does, because neither moves an item.
    props.setValue(1, lString16("also changed"));
    EXPECT_EQ(start + 2, props.getRevision());
    EXPECT_EQ("a=changed|b=also changed", listing(props));
    props.clear();
    // Two items went in one clear, and the revision rises by one: it counts the operation and not
    // the items.
    EXPECT_EQ(start + 3, props.getRevision());
    EXPECT_EQ(0, props.getCount());
}

TEST(PropContainer, RefusesNamesTheSettingsTextCannotCarry) {
    // Such a name would not survive a round trip. An item "a=b" with value "v" would be written as
    // "a=b=v" and read back as "a" with value "b=v", since the first equals sign splits the line.
    const char* badNames[] = {"", "a=b", "line\r\nbreak", "lf\nonly", "cr\r"};
    OMPropRef props = newPropContainer();
    for (const char* name : badNames) {
        EXPECT_FALSE(props->setString(name, "v")) << name;
        // The typed setters report the refusal as well, so a caller can check any of them.
        EXPECT_FALSE(props->setInt(name, 1)) << name;
    }
    EXPECT_FALSE(props->setString(nullptr, "v"));
    EXPECT_EQ(0, props->getCount());
    EXPECT_FALSE(props->contains(nullptr));
}

TEST(PropContainer, IndexesOutOfRangeAreHarmless) {
    OMPropRef props = newPropContainer();
    props->setString("a", "1");
    EXPECT_STREQ("", props->getName(5));
    EXPECT_STREQ("", props->getName(-1));
    // With one item the valid index is 0, so 1 is the first index past the end. It gives an empty
    // value, as farther indexes and negative ones give an empty name.
    EXPECT_TRUE(props->getValue(1).empty());
    // Setting a value past the end is ignored. It neither appends an item nor fills the gap.
    props->setValue(3, lString16("x"));
    EXPECT_EQ("a=1", listing(*props));
}

// ---------------------------------------------------------------- views

TEST(PropSubContainer, ShowsOnlyTheItemsUnderItsPrefix) {
    OMPropRef props = newPropContainer();
    props->setString("page.header.title", "on");
    props->setString("page.view.mode", "2");
    OMPropRef header = props->subContainer("page.header.");
    EXPECT_EQ(lString8("page.header."), header->prefix());
    EXPECT_EQ("title=on", listing(*header));

    // The view adds its prefix when it writes, so "clock" is stored in the parent as
    // "page.header.clock", while the view goes on listing the short name.
    header->setBool("clock", true);
    EXPECT_EQ("page.header.clock=true|page.header.title=on|page.view.mode=2", listing(*props));
    EXPECT_EQ("clock=true|title=on", listing(*header));
    // A view takes names relative to its prefix, so neither the full name of an item outside it
    // nor that item's last part is found.
    EXPECT_FALSE(header->contains("page.view.mode"));
    EXPECT_FALSE(header->contains("mode"));
}

TEST(PropSubContainer, FollowsInsertionsAndRemovalsInItsParent) {
    OMPropRef props = newPropContainer();
    // The view is made while nothing matches, and it has to pick up later items without being
    // created again.
    OMPropRef view = props->subContainer("m.");
    EXPECT_EQ(0, view->getCount());
    props->setString("m.b", "2");
    props->setString("a", "0");  // before the range: shifts it
    props->setString("m.a", "1");
    props->setString("z", "9");
    EXPECT_EQ("a=1|b=2", listing(*view));
    // View indexes differ from the parent's. The parent now holds a, m.a, m.b, z, so index 1 of
    // the view is index 2 of the parent, and a stale range would overwrite the wrong item.
    view->setValue(1, lString16("two"));
    EXPECT_EQ(lString16("two"), props->getStringOr("m.b", ""));
    props->clear();
    EXPECT_EQ(0, view->getCount());
    // The view stays usable after its parent was emptied: a range remembered from before the clear
    // must not be applied to the new contents.
    props->setString("m.c", "3");
    EXPECT_EQ("c=3", listing(*view));
}

TEST(PropSubContainer, ClearRemovesOnlyItsRange) {
    OMPropContainer props;
    props.setString("page.header.title", "on");
    props.setString("page.view.mode", "2");
    OMPropRef empty = props.subContainer("nothing.");
    uint64_t revision = props.getRevision();
    // Clearing a view with no items removes nothing, so it must not count as a change.
    empty->clear();
    EXPECT_EQ(revision, props.getRevision());
    EXPECT_EQ(2, props.getCount());

    props.subContainer("page.header.")->clear();
    EXPECT_EQ("page.view.mode=2", listing(props));
    // Clearing a range that holds an item raises the parent's revision by one, which ties changes
    // made through a view to the parent's own count.
    EXPECT_EQ(revision + 1, props.getRevision());
}

TEST(PropSubContainer, CoversEveryByteAfterThePrefix) {
    OMPropRef props = newPropContainer();
    // The next byte after the prefix can take any signed value. 0x7F is the highest at 127, 0xD0
    // is negative and sorts before the letters, so the two names test both ends of the range.
    props->setString("p.\x7F", "del");
    props->setString("p.\xD0\xB0", "cyrillic");
    props->setString("p.a", "ascii");
    // Neighbours on either side: "p" is shorter than the prefix and sorts before the range, "q"
    // sorts after it, and neither may be counted.
    props->setString("p", "short");
    props->setString("q", "after");
    OMPropRef view = props->subContainer("p.");
    EXPECT_EQ(3, view->getCount());
    EXPECT_TRUE(view->contains("\x7F"));
    EXPECT_TRUE(view->contains("\xD0\xB0"));
}

TEST(PropSubContainer, NestedViewsJoinTheirPrefixes) {
    OMPropRef props = newPropContainer();
    OMPropRef page = props->subContainer("page.");
    OMPropRef header = page->subContainer("header.");
    // The inner view reports the joined prefix. A write through it reaches the root under the full
    // name and shows in the outer view with one part removed.
    EXPECT_EQ(lString8("page.header."), header->prefix());
    header->setInt("size", 3);
    EXPECT_EQ("page.header.size=3", listing(*props));
    EXPECT_EQ("header.size=3", listing(*page));
    // An empty prefix matches every name, so this view shows the whole container.
    OMPropRef all = props->subContainer("");
    EXPECT_EQ(1, all->getCount());
}

// ------------------------------------------------------- set operations

TEST(PropSetOperations, CloneIsIndependentAndDropsTheViewPrefix) {
    OMPropRef props = newPropContainer();
    props->setString("a.x", "1");
    props->setString("b", "2");
    OMPropRef copy = props->clone();
    // Writing to the copy must leave the source alone, which shows that the two do not share a
    // store.
    copy->setString("a.x", "changed");
    EXPECT_EQ("a.x=1|b=2", listing(*props));
    EXPECT_EQ("a.x=changed|b=2", listing(*copy));

    // A copy of a view is a container in its own right: the item "a.x" becomes "x" and the prefix
    // is empty.
    OMPropRef fromView = props->subContainer("a.")->clone();
    EXPECT_TRUE(fromView->prefix().empty());
    EXPECT_EQ("x=1", listing(*fromView));
}

TEST(PropSetOperations, AssignReplacesContentsEvenFromItsOwnStore) {
    OMPropRef props = newPropContainer();
    props->setString("a", "1");
    props->setString("sub.k", "v");
    OMPropRef other = newPropContainer();
    other->setString("z", "26");
    // Assignment replaces, so "z" disappears. A merge would have kept it.
    other->assign(*props);
    EXPECT_EQ("a=1|sub.k=v", listing(*other));

    // Source and target are the same store. Emptying the target before the source has been read
    // would lose everything.
    props->assign(*props);
    EXPECT_EQ("a=1|sub.k=v", listing(*props));
    // Here the source is a view into the target. Its items have to be taken out before the store
    // is cleared, and they arrive under their short names, so "sub.k" becomes "k".
    props->assign(*props->subContainer("sub."));
    EXPECT_EQ("k=v", listing(*props));
}

TEST(PropSetOperations, MergeKeepsItemsTheOtherDoesNotName) {
    OMPropRef settings = newPropContainer();
    settings->setString("a", "1");
    settings->setString("b", "2");
    OMPropRef changes = newPropContainer();
    changes->setString("b", "3");
    changes->setString("c", "4");
    // "b" takes the new value, "c" is added, and "a" stays because the other container does not
    // name it.
    settings->merge(*changes);
    EXPECT_EQ("a=1|b=3|c=4", listing(*settings));
}

TEST(PropSetOperations, ChangedPropertiesHoldsNewAndChangedItems) {
    struct Case {
        // Both lists are sorted by name, and the cases vary which one runs out or moves ahead
        // first.
        const char* name;
        std::vector<std::pair<const char*, const char*>> old, edited;
        const char* expected;
    } cases[] = {
        {"changed and new",
         {{"a", "1"}, {"b", "2"}},
         {{"a", "1"}, {"b", "3"}, {"c", "4"}},
         "b=3|c=4"},
        {"nothing changed", {{"a", "1"}}, {{"a", "1"}}, ""},
        {"removed items are not reported", {{"a", "1"}, {"b", "2"}}, {{"b", "2"}}, ""},
        {"old empty", {}, {{"a", "1"}, {"b", "2"}}, "a=1|b=2"},
        {"new before old", {{"m", "1"}}, {{"a", "0"}, {"m", "1"}, {"z", "9"}}, "a=0|z=9"},
        {"interleaved",
         {{"a", "1"}, {"c", "3"}, {"e", "5"}},
         {{"b", "2"}, {"c", "x"}, {"d", "4"}},
         "b=2|c=x|d=4"},
    };
    for (const Case& c : cases) {
        OMPropRef old = newPropContainer();
        OMPropRef edited = newPropContainer();
        for (auto& item : c.old)
            old->setString(item.first, item.second);
        for (auto& item : c.edited)
            edited->setString(item.first, item.second);
        // The older state comes first. In the interleaved case b and d are new and c differs, so
        // those three are returned, while a and e exist only in the old state and are left out. A
        // removal therefore cannot be expressed by the result.
        OMPropRef changes = changedProperties(*old, *edited);
        // Even with no differences the result is a container and not null, so callers can use it
        // without a check.
        ASSERT_FALSE(changes.isNull()) << c.name;
        EXPECT_EQ(c.expected, listing(*changes)) << c.name;
    }
}

// ------------------------------------------------------- settings text

TEST(PropSettingsText, SavesBomAndOneCrLfLinePerItem) {
    OMPropRef props = newPropContainer();
    props->setString("window.toolbar.size", "2");
    props->setString("book", wide("Анна"));
    props->setString("empty", "");
    // Lines follow the sorted names, not the order of the calls above, and an empty value still
    // gets its line.
    EXPECT_EQ(std::string(kBom) +
                  "book=\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0\r\nempty=\r\n"
                  "window.toolbar.size=2\r\n",
              savedText(*props));
    // A view writes full names.
    EXPECT_EQ(std::string(kBom) + "window.toolbar.size=2\r\n",
              savedText(*props->subContainer("window.")));
    // Saving an empty container succeeds and writes the byte order mark alone.
    EXPECT_EQ(std::string(kBom), savedText(*newPropContainer()));
}

TEST(PropSettingsText, EscapesOnlyValuesThatNeedIt) {
    // The written column shows the bytes in the file, where each doubled backslash of the source
    // is one. An equals sign in a value needs no escape, because the first one in the line has
    // already ended the name.
    struct Case {
        const char* label;
        lString16 value;
        const char* written;
    } cases[] = {
        {"line break", wide("one\ntwo"), "one\\ntwo"},
        {"carriage return", wide("a\rb"), "a\\rb"},
        {"backslash", wide("C:\\books"), "C:\\\\books"},
        {"zero character", lString16("a").append(1, 0).append(L"b"), "a\\0b"},
        {"nothing to escape", wide("plain = text"), "plain = text"},
    };
    for (const Case& c : cases) {
        OMPropRef props = newPropContainer();
        props->setString("k", c.value);
        std::string text = savedText(*props);
        EXPECT_EQ(std::string(kBom) + "k=" + c.written + "\r\n", text) << c.label;
        OMPropRef back = loadedFrom(text);
        // Reading back must undo the escapes exactly, zero character included. The default differs
        // from all values in the table, so a lost item cannot pass.
        EXPECT_EQ(c.value, back->getStringOr("k", "<absent>")) << c.label;
    }
}

TEST(PropSettingsText, LoadsLinesAsWritten) {
    // Lines that hold no item are skipped and do not make the load fail. The zero byte case passes
    // its length of 12, since the literal would otherwise end at the zero.
    struct Case {
        const char* label;
        std::string text;
        const char* expected;
    } cases[] = {
        {"first equals splits", "a=b=c\r\n", "a=b=c"},
        {"line without equals is skipped", "junk\r\nk=v\r\n", "k=v"},
        {"name must not be empty", "=v\r\nk=1\r\n", "k=1"},
        {"no final line end", "a=1\r\nb=2", "a=1|b=2"},
        {"names are not trimmed", " a =1\r\n", " a =1"},
        {"byte order mark skipped", std::string(kBom) + "a=1\r\n", "a=1"},
        {"line feed alone ends a line", "a=1\nb=2\n", "a=1|b=2"},
        {"carriage return alone stays in the value", "a=1\r2\r\n", "a=1\r2"},
        {"unknown escape gives the letter", "a=\\t\\x\r\n", "a=tx"},
        {"backslash ends the value", "a=end\\\r\n", "a=end\\"},
        {"later line wins", "a=1\r\na=2\r\n", "a=2"},
        {"empty lines", "\r\n\r\na=1\r\n\r\n", "a=1"},
        {"zero byte in a name skips the line", std::string("a\0b=1\r\nc=2\r\n", 12), "c=2"},
    };
    for (const Case& c : cases) {
        OMPropRef props = newPropContainer();
        // The container is listed next, so a refused load ends the test here with the label of its
        // case.
        ASSERT_TRUE(props->load(streamWith(c.text))) << c.label;
        EXPECT_EQ(c.expected, listing(*props)) << c.label;
    }
}

TEST(PropSettingsText, RoundTripsEveryKindOfValue) {
    OMPropRef props = newPropContainer();
    // Combines characters the format itself uses, a backslash and a CR LF pair, with quotes and a
    // tab in one value.
    props->setString("text", wide("Преступление и наказание \\ \"quoted\"\r\n\tend"));
    // A dash, a no-break space and U+FFFD. The last is also what decoders put in place of bad
    // input, so a genuine one must come through unchanged.
    props->setString("symbols", wide("\xE2\x80\x94\xC2\xA0\xEF\xBF\xBD"));
    props->setColor("colour", 0xFFFFE0);
    props->setRect("window.rect", bkRect(10, 20, 809, 619));
    props->setInt64("time", 1766201000123LL);
    props->setString("\xD0\xB8\xD0\xBC\xD1\x8F", "non-ASCII name");
    OMPropRef back = loadedFrom(savedText(*props));
    // Comparing the listings covers names, order and values together, including the name outside
    // ASCII.
    EXPECT_EQ(listing(*props), listing(*back));
    EXPECT_EQ(0xFFFFE0u, back->getColorOr("colour", 0));
}

TEST(PropSettingsText, LoadMergesIntoExistingItems) {
    OMPropRef props = newPropContainer();
    props->setString("kept", "1");
    props->setString("replaced", "old");
    // Load adds to what is there: "kept" is not in the text and stays, while "replaced" takes the
    // value from the text.
    ASSERT_TRUE(props->load(streamWith("replaced=new\r\nadded=2\r\n")));
    EXPECT_EQ("added=2|kept=1|replaced=new", listing(*props));
}

TEST(PropSettingsText, ViewLoadsOnlyLinesUnderItsPrefix) {
    OMPropRef props = newPropContainer();
    OMPropRef header = props->subContainer("page.header.");
    // The text carries full names even when a view loads it. The view accepts the line that starts
    // with its prefix and skips "other".
    ASSERT_TRUE(header->load(streamWith("page.header.clock=true\r\nother=1\r\n")));
    EXPECT_EQ("page.header.clock=true", listing(*props));
    // What a view saves, a view of the same prefix loads back.
    OMPropRef again = newPropContainer();
    ASSERT_TRUE(again->subContainer("page.header.")->load(streamWith(savedText(*header))));
    EXPECT_EQ("page.header.clock=true", listing(*again));
}

TEST(PropSettingsText, RefusedLoadsLeaveTheContainerUnchanged) {
    // Declared before the streams and so destroyed after them, when the local references to the
    // open file are gone.
    TempFolder folder;
    std::string writeOnlyPath = folder.path + "/w.ini";
    SharedRef<BkStream> writeOnly = openFileStream(writeOnlyPath.c_str(), BK_OM_WRITE);
    ASSERT_FALSE(writeOnly.isNull());
    SharedRef<BkStream> atEnd = streamWith("a=1\r\n");
    // The text is five bytes long, so position 5 is its end. The stream is not empty, but nothing
    // is left to read.
    atEnd->setPos(5);

    struct Case {
        const char* label;
        SharedRef<BkStream> stream;
    } cases[] = {
        {"null stream", SharedRef<BkStream>()},
        {"write-only stream", writeOnly},
        {"empty stream", streamWith("")},
        {"nothing after the position", atEnd},
    };
    for (const Case& c : cases) {
        OMPropRef props = newPropContainer();
        props->setString("keep", "me");
        EXPECT_FALSE(props->load(c.stream)) << c.label;
        // A refused load must come before any change, so an item set earlier survives with its
        // value.
        EXPECT_EQ("keep=me", listing(*props)) << c.label;
    }
}

TEST(PropSettingsText, SaveRefusesStreamsItCannotWrite) {
    static const char bytes[] = "a=1\r\n";
    OMPropRef props = newPropContainer();
    props->setString("a", "1");
    EXPECT_FALSE(props->save(SharedRef<BkStream>()));
    // The length 5 leaves out the terminating zero of the array. Save has to report failure on a
    // stream that does not accept writes.
    EXPECT_FALSE(props->save(createMemoryStream(bytes, 5)));  // read-only view
}

TEST(PropSettingsText, DamagedTextKeepsWhatCanBeRead) {
    // Invalid UTF-8, stray zero bytes, a cut multibyte sequence at the end.
    std::string text = std::string(kBom) +
                       "good=1\r\n"
                       "\xFF\xFE\x80=\xC0\xAF\xF8\x88\x80\x80\x80\r\n" +
                       std::string("zero=a\0b\r\n", 10) +
                       "\x01\x02\x03\r\n"
                       "also.good=yes\r\n"
                       "cut=\xD0";
    // The load as a whole succeeds. Damage costs at most the line it is in, so the intact lines
    // before and after it are still read.
    OMPropRef props = loadedFrom(text);
    EXPECT_EQ(1, props->getIntOr("good", 0));
    EXPECT_TRUE(props->getBoolOr("also.good", false));
    // 0xD0 opens a two-byte character whose second byte is missing, and the line has no end
    // either. The item still exists; what its value becomes is not checked.
    EXPECT_TRUE(props->contains("cut"));
    EXPECT_TRUE(props->contains("zero"));

    // Random bytes of every value never crash the loader.
    std::string noise;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition.
    unsigned seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Uses bits 16 to 23, because the low bits of such a generator repeat after short periods;
        // the lowest one merely alternates.
        noise.push_back(char(seed >> 16));
    }
    OMPropRef fromNoise = newPropContainer();
    fromNoise->load(streamWith(noise));
    // Whatever the noise yields, an accepted name has at least one character, as the rule against
    // empty names demands.
    for (int i = 0; i < fromNoise->getCount(); ++i)
        EXPECT_NE('\0', fromNoise->getName(i)[0]);
}

TEST(PropSettingsText, TextAtTheSizeLimitLoadsWholeAndLongerTextIsCut) {
    // Lines of 16 bytes: "k0000000=vvvvv\r\n".
    auto textOf = [](int bytes) {
        std::string text;
        char line[32];
        // Adds lines while a whole one still fits, so the text ends on a line boundary at or below
        // the requested size.
        for (int i = 0; int(text.size()) + 16 <= bytes; ++i) {
            snprintf(line, sizeof line, "k%07d=vvvvv\r\n", i);
            text += line;
        }
        return text;
    };
    std::string atLimit = textOf(kMaxSettingsTextBytes);
    // Holds if the limit is a multiple of 16. Otherwise the text would stop short of the limit and
    // the test would not reach it.
    ASSERT_EQ(size_t(kMaxSettingsTextBytes), atLimit.size());
    OMPropRef whole = loadedFrom(atLimit);
    EXPECT_EQ(kMaxSettingsTextBytes / 16, whole->getCount());

    // One more line crosses the limit: the lines within it load, the one
    // cut by it does not.
    std::string over = atLimit.substr(0, atLimit.size() - 8) + "k9999999=cut-here\r\n";
    OMPropRef cut = loadedFrom(over);
    EXPECT_EQ(kMaxSettingsTextBytes / 16 - 1, cut->getCount());
    EXPECT_FALSE(cut->contains("k9999999"));
}

// --------------------------------------------------------- settings files

TEST(PropSettingsFile, SavesAndLoadsAFile) {
    TempFolder folder;
    std::string path = folder.path + "/om3.ini";
    OMPropRef props = newPropContainer();
    props->setString("book", wide("/книги/роман.fb2"));
    props->setInt("omengine.font.size", 28);
    ASSERT_TRUE(props->saveToFile(wide(path.c_str())));
    // The file holds the same bytes as a save to a stream.
    EXPECT_EQ(savedText(*props), fileText(path));
    // The settings file must be the sole entry, so nothing used while saving is left beside it.
    EXPECT_EQ(std::vector<std::string>{"om3.ini"}, folder.entries());

    OMPropRef back = newPropContainer();
    ASSERT_TRUE(back->loadFromFile(wide(path.c_str())));
    EXPECT_EQ(listing(*props), listing(*back));
    EXPECT_FALSE(back->loadFromFile(wide((folder.path + "/missing.ini").c_str())));
}

TEST(PropSettingsFile, ReplacingKeepsPermissionsAndLeavesNoTemporaryFile) {
    TempFolder folder;
    std::string path = folder.path + "/om3.ini";
    FILE* old = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, old);
    fputs("old=1\r\n", old);
    fclose(old);
    // Set explicitly because the mode fopen gives depends on the process's umask. 0640 is unusual
    // enough to show whether the mode was carried over.
    chmod(path.c_str(), 0640);

    OMPropRef props = newPropContainer();
    props->setString("new", "2");
    ASSERT_TRUE(props->saveToFile(wide(path.c_str())));
    // The old item is gone: saving to a file replaces its contents and does not merge with them.
    EXPECT_EQ(savedText(*props), fileText(path));
    struct stat info;
    ASSERT_EQ(0, stat(path.c_str(), &info));
    // The mask drops the file type bits from st_mode and keeps the permission bits.
    EXPECT_EQ(0640u, info.st_mode & 07777);
    EXPECT_EQ(std::vector<std::string>{"om3.ini"}, folder.entries());
}

TEST(PropSettingsFile, SavingThroughALinkReplacesTheLinkedFile) {
    TempFolder folder;
    std::string real = folder.path + "/real.ini";
    std::string link = folder.path + "/om3.ini";
    FILE* old = fopen(real.c_str(), "wb");
    ASSERT_NE(nullptr, old);
    fclose(old);
    // The target is relative and is resolved from the folder of the link, not from the working
    // directory.
    ASSERT_EQ(0, symlink("real.ini", link.c_str()));
    OMPropRef props = newPropContainer();
    props->setString("a", "1");
    ASSERT_TRUE(props->saveToFile(wide(link.c_str())));
    struct stat info;
    // lstat describes the link itself, where stat would follow it. Renaming new contents onto the
    // link's own path would have turned it into a regular file.
    ASSERT_EQ(0, lstat(link.c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(savedText(*props), fileText(real));
}

TEST(PropSettingsFile, FailedSaveChangesNothingOnDisk) {
    TempFolder folder;
    OMPropRef props = newPropContainer();
    props->setString("a", "1");
    // The target is a folder: the rename fails after the text was written.
    std::string blocked = folder.path + "/blocked";
    ASSERT_EQ(0, mkdir(blocked.c_str(), 0755));
    EXPECT_FALSE(props->saveToFile(wide(blocked.c_str())));
    // The text written before the rename failed must be removed again, and the folder in the way
    // must still be there.
    EXPECT_EQ(std::vector<std::string>{"blocked"}, folder.entries());
    // The folder does not exist.
    EXPECT_FALSE(props->saveToFile(wide((folder.path + "/no/such/om3.ini").c_str())));
    // An empty path is refused as a failed save.
    EXPECT_FALSE(props->saveToFile(lString16()));
}

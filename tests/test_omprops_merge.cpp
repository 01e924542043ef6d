// Two processes saving one settings file: each writes only the keys it
// changed onto what the file holds.
#include <string>

#include <gtest/gtest.h>

#include "bkfilelock.h"
#include "doc_test_support.h"
#include "omprops.h"
#include "stream_test_support.h"

namespace {

// A process's settings: what it loaded and what it holds now.
struct Reader {
    // The state last known to be in step with the file. The difference between it and current is
    // what a save writes.
    OMPropRef loaded;
    OMPropRef current;

    explicit Reader(const std::string& path) {
        current = newPropContainer();
        // The result is ignored: with no file yet, both containers simply start empty.
        current->loadFromFile(wide(path));
        loaded = current->clone();
    }
    bool save(const std::string& path, void (*fill)(OMPropAccessor&) = nullptr) {
        // Passes on the differences, not all of current, so values that went stale in memory do
        // not overwrite the file.
        if (!saveChangedProperties(wide(path), *changedProperties(*loaded, *current), fill))
            return false;
        // The baseline moves after a successful save alone. After a failure the same changes are
        // still pending for the next attempt.
        loaded = current->clone();
        return true;
    }
};

void fillColour(OMPropAccessor& settings) {
    // Fills in a default where the key is absent, so a stored choice is kept.
    if (!settings.contains("colour")) settings.setString("colour", wide("white"));
}

std::string valueOf(const std::string& path, const char* key) {
    OMPropRef onDisk = newPropContainer();
    onDisk->loadFromFile(wide(path));
    return utf8(onDisk->getStringOr(key, "<absent>"));
}

}  // namespace

TEST(SettingsMerge, EachProcessKeepsTheOthersKeysInEitherOrder) {
    for (bool firstSavesFirst : {true, false}) {
        TempDir folder;
        std::string path = folder.file("om3.ini");
        folder.write("om3.ini",
                     "\xEF\xBB\xBF"
                     "font=28\r\nrotate=0\r\nshared=old\r\n");
        Reader first(path), second(path);
        first.current->setString("font", wide("32"));
        first.current->setString("shared", wide("first"));
        second.current->setString("rotate", wide("1"));
        second.current->setString("shared", wide("second"));
        Reader& early = firstSavesFirst ? first : second;
        Reader& late = firstSavesFirst ? second : first;
        ASSERT_TRUE(early.save(path, fillColour));
        // The later process still holds the other's old value in memory, such as font=28, but did
        // not change it and so leaves 32 in the file. For "shared", changed by both, the later
        // save wins.
        ASSERT_TRUE(late.save(path, fillColour));
        EXPECT_EQ("32", valueOf(path, "font"));
        EXPECT_EQ("1", valueOf(path, "rotate"));
        EXPECT_EQ(firstSavesFirst ? "second" : "first", valueOf(path, "shared"));  // the last
        EXPECT_EQ("white", valueOf(path, "colour"));
    }
}

TEST(SettingsMerge, AKeyTheOtherSetIsNotResetByADefault) {
    TempDir folder;
    std::string path = folder.file("om3.ini");
    Reader first(path), second(path);  // no file yet
    first.current->setString("colour", wide("black"));
    ASSERT_TRUE(first.save(path, fillColour));
    // The second process has no colour in memory. The default must be judged against the file,
    // which says black by now, or white would replace it.
    ASSERT_TRUE(second.save(path, fillColour));  // changed nothing
    EXPECT_EQ("black", valueOf(path, "colour"));
}

TEST(SettingsMerge, AFileTooLongToReadWholeIsNotWrittenOver) {
    TempDir folder;
    std::string path = folder.file("om3.ini");
    std::string text =
        "\xEF\xBB\xBF"
        "font=28\r\n";
    // Runs past the limit so that a load sees just part of the file. Writing that part back would
    // lose the rest, so the save has to fail.
    while (text.size() <= size_t(kMaxSettingsTextBytes))
        text += "padding=" + std::string(1000, 'p') + "\r\n";
    text += "beyond=the limit\r\n";
    folder.write("om3.ini", text);
    Reader reader(path);
    reader.current->setString("font", wide("36"));
    EXPECT_FALSE(reader.save(path));
    SharedRef<BkStream> onDisk = openFileStream(path.c_str(), BK_OM_READ);
    // Compares every byte, including the line beyond the limit.
    EXPECT_EQ(text, readAll(*onDisk));
}

TEST(SettingsMerge, ALockHeldElsewhereFailsTheSaveAndLeavesTheFile) {
    TempDir folder;
    std::string path = folder.file("om3.ini");
    folder.write("om3.ini",
                 "\xEF\xBB\xBF"
                 "font=28\r\n");
    Reader reader(path);
    reader.current->setString("font", wide("36"));
    BkFileLock other;
    // A lock held by another object in the same process is enough to block the save.
    ASSERT_TRUE(other.lock(path));
    OMPropRef changes = changedProperties(*reader.loaded, *reader.current);
    EXPECT_FALSE(saveChangedProperties(wide(path), *changes));
    EXPECT_EQ("28", valueOf(path, "font"));
    other.unlock();
    // The failed attempt left the baseline alone, so the font change is still found and written
    // once the lock is free.
    EXPECT_TRUE(reader.save(path));
    EXPECT_EQ("36", valueOf(path, "font"));
}

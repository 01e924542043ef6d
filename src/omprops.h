// Property containers: every setting of the program as a sorted list of named
// text values, typed accessors on top, views of the part of a container under
// a name prefix, set operations between containers and the settings text file.
//
// Names are 8-bit, case-sensitive and compared byte by byte as signed values
// (the shorter first when one is a prefix of the other), so bytes 0x80 and up
// sort before ASCII. Values are wide strings. Containers and views are shared
// through SharedRef and live as long as their last reference.
//
// Settings text: the UTF-8 byte order mark, then one "name=value" line per
// item ending in CR LF; values are UTF-8. A value holding a 0 byte, CR, LF or
// backslash is written with "\0", "\r", "\n" and "\\" in their place, so
// no written value holds a bare line break: on reading, a line ends at LF
// with or without the CR before it (files edited by hand keep their lines).
// The first '=' of a line ends the name; names are taken as written.
#ifndef OMBREL_OMPROPS_H
#define OMBREL_OMPROPS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "bkdrawbuf.h"
#include "bkref.h"
#include "bkstring.h"

class BkStream;
class OMPropAccessor;
class OMPropContainer;

typedef SharedRef<OMPropAccessor> OMPropRef;

// The largest settings text `load` takes in. Past it only the complete lines
// within the limit are loaded: a runaway file cannot exhaust memory.
const int kMaxSettingsTextBytes = 4 * 1024 * 1024;

// The abstract interface shared by the store and its prefix views. The typed
// accessors are built once here on top of the string operations.
//
// Names handed in are full names for a container and names without the prefix
// for a view. A stored full name is never empty and never holds '=', CR or LF
// (those could not be read back from the settings text): setString refuses it.
class OMPropAccessor {
public:
    virtual ~OMPropAccessor() {}

    // The name prefix: empty for a container, the prefix for a view.
    virtual lString8 prefix() const = 0;
    // Removes every item (a view: the items under its prefix).
    virtual void clear() = 0;
    virtual int getCount() const = 0;
    // Name of item `index` (without the prefix for a view); lent, valid until
    // the next change of the store. "" for an index out of range.
    virtual const char* getName(int index) const = 0;
    // Value of item `index`; an empty string for an index out of range.
    virtual const lString16& getValue(int index) const = 0;
    // Replaces the value of item `index`; an index out of range is ignored.
    virtual void setValue(int index, const lString16& value) = 0;
    virtual bool getString(const char* name, lString16& out) const = 0;
    // Replaces the value of an existing name, otherwise inserts a new item in
    // name order. False (nothing stored) for a name that cannot be stored.
    virtual bool setString(const char* name, const lString16& value) = 0;
    // A new view of the items under `prefix` (for a view: its own prefix
    // followed by `prefix`). The store must outlive the view.
    virtual OMPropRef subContainer(const char* prefix) = 0;

    bool contains(const char* name) const;
    lString16 getStringOr(const char* name, const char* default8) const;
    lString16 getStringOr(const char* name, const lString16& fallback) const;
    bool setString(const char* name, const char* value8);

    // Typed accessors. A getter is false (output untouched) when the name is
    // absent or its text does not match the kind's form; the ...Or forms then
    // give the default. Setters store the canonical text through setString.
    bool getInt(const char* name, int& out) const;  // decimal, signed 32-bit
    int getIntOr(const char* name, int fallback) const;
    bool setInt(const char* name, int value);
    // "true"/"TRUE"/"yes"/"YES"/"1" and "false"/"FALSE"/"no"/"NO"/"0";
    // written as "true" or "false".
    bool getBool(const char* name, bool& out) const;
    bool getBoolOr(const char* name, bool fallback) const;
    bool setBool(const char* name, bool value);
    bool getInt64(const char* name, int64_t& out) const;  // decimal
    int64_t getInt64Or(const char* name, int64_t fallback) const;
    bool setInt64(const char* name, int64_t value);
    // 0xRRGGBB; written "#rrggbb", read as '#' and hex digits in either case.
    bool getColor(const char* name, uint32_t& out) const;
    uint32_t getColorOr(const char* name, uint32_t fallback) const;
    bool setColor(const char* name, uint32_t value);
    // Written "{left,top,right,bottom}"; blanks around the numbers are accepted.
    bool getRect(const char* name, bkRect& out) const;
    bkRect getRectOr(const char* name, const bkRect& fallback) const;
    bool setRect(const char* name, const bkRect& rect);
    // Written "{x,y}".
    bool getPoint(const char* name, bkPoint& out) const;
    bkPoint getPointOr(const char* name, const bkPoint& fallback) const;
    bool setPoint(const char* name, const bkPoint& point);

    // A new independent container with copies of all items; cloning a view
    // gives names without its prefix.
    OMPropRef clone() const;
    // Replaces the contents with copies of `other`'s items (other may be this
    // accessor or a view of the same store).
    void assign(const OMPropAccessor& other);
    // Stores a copy of every item of `other` into this accessor, keeping the
    // items `other` does not name.
    void merge(const OMPropAccessor& other);

    // Reads settings text from the stream's current position to its end and
    // merges it in (a view takes only the lines under its prefix, storing them
    // without it). False, and nothing changed, when the stream is null, not
    // readable, empty from here or fails while reading. Damaged lines are
    // skipped; everything readable is kept.
    bool load(const SharedRef<BkStream>& stream);
    // Writes the settings text of all items (full names) at the stream's
    // position. False when the stream is null, not writable or the write fails.
    bool save(const SharedRef<BkStream>& stream) const;

    // Loads the settings file at `path` (UTF-8 on disk); false when it cannot
    // be opened or read, as `load`.
    bool loadFromFile(const lString16& path);
    // Writes the settings file whole or not at all: the text goes to a new
    // temporary file in the same folder, is flushed to the disk and then
    // renamed over `path`. An existing file keeps its permission bits; when
    // `path` is a symbolic link the file it points at is replaced and the
    // link stays. On failure the old file stays as it was and no temporary
    // file is left.
    bool saveToFile(const lString16& path) const;
};

// The real store: items sorted by name, names unique.
class OMPropContainer : public OMPropAccessor {
public:
    OMPropContainer() {}
    OMPropContainer(const OMPropContainer&) = delete;
    OMPropContainer& operator=(const OMPropContainer&) = delete;

    lString8 prefix() const override { return lString8(); }
    void clear() override;
    int getCount() const override { return items.count(); }
    const char* getName(int index) const override;
    const lString16& getValue(int index) const override;
    void setValue(int index, const lString16& value) override;
    bool getString(const char* name, lString16& out) const override;
    bool setString(const char* name, const lString16& value) override;
    OMPropRef subContainer(const char* prefix) override;
    using OMPropAccessor::setString;

    // Counts insertions of new names, clears and range removals; replacing a
    // value leaves it alone. Views use it to know when to find their range again.
    uint64_t getRevision() const { return revision; }

private:
    friend class OMPropSubContainer;

    struct Item {
        lString8 name;
        lString16 value;
    };

    // Index of the first item whose name is not below `name`.
    int lowerBound(const char* name) const;
    // Index of `name`, or -1.
    int find(const char* name) const;
    void insertItem(int index, const char* name, const lString16& value);
    void removeItems(int start, int count);

    OwningPtrVector<Item> items;
    uint64_t revision = 0;
};

// A view of the parent's items whose names begin with the prefix. It holds no
// items of its own; it follows the parent's insertions and removals through
// the parent's revision. The parent must outlive the view.
class OMPropSubContainer : public OMPropAccessor {
public:
    OMPropSubContainer(OMPropContainer* parent, const lString8& prefix);

    lString8 prefix() const override { return namePrefix; }
    void clear() override;
    int getCount() const override;
    const char* getName(int index) const override;
    const lString16& getValue(int index) const override;
    void setValue(int index, const lString16& value) override;
    bool getString(const char* name, lString16& out) const override;
    bool setString(const char* name, const lString16& value) override;
    OMPropRef subContainer(const char* prefix) override;
    using OMPropAccessor::setString;

private:
    // Recomputes start and end when the parent changed since the last time.
    void revalidate() const;
    // Parent index of the view's item `name`, or -1; `insertAt` gets the
    // parent index where it would be inserted.
    int findInParent(const char* name, int* insertAt) const;

    OMPropContainer* parent;  // not owned
    lString8 namePrefix;
    mutable int start = 0;  // parent items start .. end - 1
    mutable int end = 0;
    mutable uint64_t seenRevision = 0;
    mutable bool rangeKnown = false;
};

// A new empty container.
OMPropRef newPropContainer();

// A new container with the items of `edited` whose names are missing from
// `old` or whose values differ; empty when nothing changed. Items only in
// `old` are not reported.
OMPropRef changedProperties(const OMPropAccessor& old, const OMPropAccessor& edited);

// Saves a settings file that other processes write too: under the file's
// lock (BkFileLock) it loads what is on disk, sets the items of `changes`
// over it, applies `fill` (when not null; for example the defaults of keys
// the file lacks) and writes the result whole. Keys this process did not
// change keep what another process stored. False, with the file as it was,
// when the lock is not had within kFileLockWaitMs, the file is longer than
// kMaxSettingsTextBytes (it would load cut) or the write fails.
bool saveChangedProperties(const lString16& path, const OMPropAccessor& changes,
                           void (*fill)(OMPropAccessor&) = nullptr);

// Writes `size` bytes of `data` at the stream's position. False when the
// stream is null, not open for writing or took fewer bytes.
bool writeWholeText(const SharedRef<BkStream>& stream, const char* data, size_t size);

// Compares two property names byte by byte as signed values; the shorter is
// first when one is a prefix of the other. Negative, 0 or positive.
int comparePropNames(const char* a, const char* b);

#endif

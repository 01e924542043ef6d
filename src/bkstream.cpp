// Streams over files and memory, the fragment window and the factories.
#include "bkstream.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

// ------------------------------------------------------------------- base

bool seekTarget(int64_t offset, BkSeekOrigin origin, uint32_t position, uint32_t size,
                BkUnknownOrigin unknown, uint32_t& target) {
    // The sum is taken in 64 bits so that the range test sees a negative or too large target
    // instead of a wrapped one. At position 10, an offset of -4 from the current position gives 6,
    // while -11 gives -1 and fails.
    int64_t wanted;
    switch (origin) {
        case BK_SEEK_SET:
            wanted = offset;
            break;
        case BK_SEEK_CUR:
            wanted = int64_t(position) + offset;
            break;
        case BK_SEEK_END:
            wanted = int64_t(size) + offset;
            break;
        default:
            if (unknown == BK_UNKNOWN_FAILS) return false;
            wanted = unknown == BK_UNKNOWN_TO_START ? 0 : offset;
            break;
    }
    // The end itself is a valid target: a size of 100 accepts 100 and refuses 101.
    if (wanted < 0 || wanted > int64_t(size)) return false;
    target = uint32_t(wanted);
    return true;
}

BkStreamResult BkStream::getSize(uint32_t* size) {
    uint32_t value = getSize();
    if (size) *size = value;
    return BK_RES_OK;
}

// Measures by moving the stream and then putting it back. A derived class whose seek calls getSize
// must override this form, or the two would call each other without end.
uint32_t BkStream::getSize() {
    uint32_t saved = getPos();
    uint32_t end = 0;
    if (seek(0, BK_SEEK_END, &end) != BK_RES_OK) end = 0;
    setPos(saved);
    return end;
}

uint32_t BkStream::setPos(uint32_t pos) {
    uint32_t result = BK_POS_ERROR;
    if (seek(pos, BK_SEEK_SET, &result) != BK_RES_OK) return BK_POS_ERROR;
    return result;
}

uint32_t BkStream::getPos() {
    uint32_t result = BK_POS_ERROR;
    if (seek(0, BK_SEEK_CUR, &result) != BK_RES_OK) return BK_POS_ERROR;
    return result;
}

// ------------------------------------------------------------ named stream

const lChar16* BkNamedStream::getName() const {
    return name.empty() ? nullptr : name.c_str();
}

void BkNamedStream::setName(const lChar16* newName) {
    name = newName;
    splitName(name, path, fileName);
}

// Scans backwards and takes either kind of slash: "a/b\c" gives the path "a/b\", the file name "c"
// and returns the backslash. The outputs are cleared before the name is read, so fullName must not
// be the same object as either of them.
lChar16 splitName(const lString16& fullName, lString16& path, lString16& fileName) {
    path.clear();
    fileName.clear();
    int length = fullName.length();
    if (length == 0) return 0;
    // The last character never counts as the separator: "dir/" is a file name.
    for (int i = length - 2; i >= 0; --i) {
        lChar16 ch = fullName[i];
        if (ch == L'/' || ch == L'\\') {
            path = fullName.substr(0, i + 1);
            fileName = fullName.substr(i + 1, length - i - 1);
            return ch;
        }
    }
    fileName = fullName;
    return 0;
}

// ------------------------------------------------------------- file stream

namespace {

bool fileExists(const char* utf8Name) {
    struct stat info;
    return stat(utf8Name, &info) == 0;
}

FILE* openFile(const char* utf8Name, BkOpenMode mode) {
    switch (mode) {
        case BK_OM_READ:
            return fopen(utf8Name, "rb");
        case BK_OM_WRITE:
            return fopen(utf8Name, "wb");
        case BK_OM_APPEND:
            return fopen(utf8Name, "a+b");
        case BK_OM_READ_WRITE:
            // "a+b" would send every write to the end whatever the position;
            // read-write must keep the content and write where it is asked.
            return fopen(utf8Name, fileExists(utf8Name) ? "r+b" : "w+b");
        default:
            return fopen(utf8Name, "rb");
    }
}

}  // namespace

BkFileStream::BkFileStream(const lString16& fileName, BkOpenMode openMode) {
    setName(fileName.c_str());
    mode = openMode;
    file = openFile(encodeUtf8(fileName).c_str(), openMode);
    // The name is kept after a failed open; the closed mode and the null file are what tell of the
    // failure.
    if (!file) mode = BK_OM_CLOSED;
}

BkFileStream::~BkFileStream() {
    if (file) fclose(file);
}

BkStreamResult BkFileStream::seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) {
    if (!file) return BK_RES_FAIL;
    int whence;
    switch (origin) {
        case BK_SEEK_SET:
            whence = SEEK_SET;
            break;
        case BK_SEEK_CUR:
            whence = SEEK_CUR;
            break;
        case BK_SEEK_END:
            whence = SEEK_END;
            break;
        default:
            return BK_RES_FAIL;
    }
    // A successful fseeko also clears the end-of-file flag, so even getPos, which seeks by 0,
    // makes eof() false again.
    if (fseeko(file, static_cast<off_t>(offset), whence) != 0) return BK_RES_FAIL;
    off_t where = ftello(file);
    // A position equal to BK_POS_ERROR is refused too, since setPos and getPos return that value
    // for failure.
    if (where < 0 || static_cast<uint64_t>(where) >= BK_POS_ERROR) return BK_RES_FAIL;
    if (newPos) *newPos = static_cast<uint32_t>(where);
    return BK_RES_OK;
}

BkStreamResult BkFileStream::setSize(uint32_t) {
    return BK_RES_FAIL;
}

// A short read is a success: with 10 bytes left and 100 asked for, the result is BK_RES_OK with
// 10, and the next read fails with 0. Callers need bytesRead to know how much arrived.
BkStreamResult BkFileStream::read(void* buffer, uint32_t count, uint32_t* bytesRead) {
    size_t got = file ? fread(buffer, 1, count, file) : 0;
    if (bytesRead) *bytesRead = static_cast<uint32_t>(got);
    return got == 0 ? BK_RES_FAIL : BK_RES_OK;
}

BkStreamResult BkFileStream::write(const void* buffer, uint32_t count, uint32_t* bytesWritten) {
    size_t put = file ? fwrite(buffer, 1, count, file) : 0;
    if (bytesWritten) *bytesWritten = static_cast<uint32_t>(put);
    return put < count ? BK_RES_FAIL : BK_RES_OK;
}

// The flag is set when a read runs into the end, so after reading exactly the last byte this is
// still false. Memory streams differ: theirs compares the position with the size.
bool BkFileStream::eof() {
    return !file || feof(file);
}

// ----------------------------------------------------------- memory stream

BkMemoryStream::BkMemoryStream(uint32_t initialCapacity)
    : buffer(static_cast<unsigned char*>(malloc(initialCapacity))),
      ownsBuffer(true),
      size(0),
      capacity(buffer ? initialCapacity : 0),
      memMode(BK_OM_READ_WRITE) {
    // The inherited mode is what getMode reports, while memMode is what the methods here test, so
    // both constructors set the two alike.
    mode = BK_OM_READ_WRITE;
}

BkMemoryStream::BkMemoryStream(const void* data, uint32_t dataSize)
    // The view never writes: the cast only lets one buffer field serve both
    // kinds, and every writing path checks memMode first.
    : buffer(static_cast<unsigned char*>(const_cast<void*>(data))),
      ownsBuffer(false),
      size(data ? dataSize : 0),
      capacity(size),
      memMode(BK_OM_READ) {
    mode = BK_OM_READ;
}

BkMemoryStream::~BkMemoryStream() {
    close();
}

BkStreamResult BkMemoryStream::close() {
    if (!buffer) return BK_RES_FAIL;
    if (ownsBuffer) free(buffer);
    // The null buffer marks the stream as closed; the destructor calls close again and must not
    // free the memory twice.
    buffer = nullptr;
    size = capacity = position = 0;
    return BK_RES_OK;
}

// Changes the capacity only; the callers set the size. It is also their check for a closed stream
// or a read-only view.
bool BkMemoryStream::growTo(uint64_t needed) {
    if (!buffer || memMode == BK_OM_READ) return false;
    if (capacity >= needed) return true;
    if (!ownsBuffer || needed > BK_POS_ERROR - 1) return false;
    // Asking for more than is needed keeps a run of small writes from reallocating each time: a
    // need of 4097 bytes gives 12290. The cap below keeps the capacity under BK_POS_ERROR.
    uint64_t wanted = needed * 2 + 4096;
    if (wanted > BK_POS_ERROR - 1) wanted = BK_POS_ERROR - 1;
    void* grown = realloc(buffer, wanted);
    // When realloc fails the old block is still valid, so the buffer field is replaced only after
    // this test and the content survives.
    if (!grown) return false;
    buffer = static_cast<unsigned char*>(grown);
    capacity = static_cast<uint32_t>(wanted);
    return true;
}

BkStreamResult BkMemoryStream::getSize(uint32_t* sizeOut) {
    if (!buffer || !sizeOut) return BK_RES_FAIL;
    *sizeOut = size;
    return BK_RES_OK;
}

BkStreamResult BkMemoryStream::seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) {
    if (!buffer) return BK_RES_FAIL;
    // The position goes in by value and comes back through the target, which is written only on
    // success, so a refused seek leaves it unchanged.
    if (!seekTarget(offset, origin, position, size, BK_UNKNOWN_FROM_START, position))
        return BK_RES_FAIL;
    if (newPos) *newPos = position;
    return BK_RES_OK;
}

BkStreamResult BkMemoryStream::setSize(uint32_t newSize) {
    // Shrinking passes through here as well, because this call is what refuses a read-only view.
    if (!growTo(newSize)) return BK_RES_FAIL;
    size = newSize;
    if (position > size) position = size;
    return BK_RES_OK;
}

BkStreamResult BkMemoryStream::read(void* out, uint32_t count, uint32_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    if (!buffer || memMode == BK_OM_WRITE || memMode == BK_OM_APPEND) return BK_RES_FAIL;
    // The position never exceeds the size, as seek, setSize and write keep it so, and the
    // subtraction cannot wrap. With size 10 and position 7, a request for 5 bytes gets 3.
    uint32_t n = count < size - position ? count : size - position;
    if (n) memcpy(out, buffer + position, n);
    position += n;
    if (bytesRead) *bytesRead = n;
    return BK_RES_OK;
}

BkStreamResult BkMemoryStream::write(const void* in, uint32_t count, uint32_t* bytesWritten) {
    if (bytesWritten) *bytesWritten = 0;
    // The sum is widened first, so a position near the 32-bit limit cannot wrap to a small need.
    if (!growTo(static_cast<uint64_t>(position) + count)) return BK_RES_FAIL;
    uint32_t n = count < capacity - position ? count : capacity - position;
    if (n) memcpy(buffer + position, in, n);
    position += n;
    // Overwriting inside the content keeps the size: writing 3 bytes at position 4 of 10 leaves
    // 10.
    if (position > size) size = position;
    if (bytesWritten) *bytesWritten = n;
    return BK_RES_OK;
}

// --------------------------------------------------------- stream fragment

BkStreamFragment::BkStreamFragment(const SharedRef<BkStream>& baseStream, uint32_t windowStart,
                                   uint32_t windowSize)
    : base(baseStream), start(windowStart), fragmentSize(windowSize) {}

BkStreamResult BkStreamFragment::seek(int64_t offset, BkSeekOrigin origin, uint32_t* newPos) {
    uint32_t target = 0;
    if (!seekTarget(offset, origin, position, fragmentSize, BK_UNKNOWN_FROM_START, target))
        return BK_RES_FAIL;
    // For a window of 50 bytes starting at 1000, an offset of -10 from the end gives target 40 and
    // moves the base to 1040. The position is then worked out from where the base really landed.
    uint32_t basePos = base->setPos(start + target);
    if (basePos == BK_POS_ERROR || basePos < start) return BK_RES_FAIL;
    position = basePos - start;
    if (newPos) *newPos = position;
    return BK_RES_OK;
}

BkStreamResult BkStreamFragment::read(void* buffer, uint32_t count, uint32_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    uint32_t left = position < fragmentSize ? fragmentSize - position : 0;
    if (count > left) count = left;
    if (count == 0) return BK_RES_OK;
    // The base may be shared (one archive, several entries): place it first.
    uint32_t wanted = start + position;
    // The base is moved only when it stands elsewhere, which spares a seek during sequential
    // reads.
    if (base->getPos() != wanted && base->setPos(wanted) != wanted) return BK_RES_FAIL;
    uint32_t got = 0;
    BkStreamResult result = base->read(buffer, count, &got);
    // Advances by what was delivered, even when the base reports failure, so the position matches
    // the bytes handed out.
    position += got;
    if (bytesRead) *bytesRead = got;
    return result;
}

// --------------------------------------------------------------- factories

SharedRef<BkStream> openFileStream(const lChar16* name, BkOpenMode mode) {
    if (!name || !*name) return SharedRef<BkStream>();
    BkFileStream* stream = new BkFileStream(lString16(name), mode);
    // The stream is still a plain pointer here, so a failed open has to delete it by hand; the
    // reference takes it over only once it is open.
    if (!stream->isOpen()) {
        delete stream;
        return SharedRef<BkStream>();
    }
    return SharedRef<BkStream>(stream);
}

SharedRef<BkStream> openFileStream(const char* name, BkOpenMode mode) {
    if (!name) return SharedRef<BkStream>();
    lString16 wide = decodeUtf8(name, static_cast<int>(strlen(name)));
    return openFileStream(wide.c_str(), mode);
}

SharedRef<BkStream> createMemoryStream() {
    return SharedRef<BkStream>(new BkMemoryStream(4096u));
}

SharedRef<BkStream> createMemoryStream(const void* buffer, uint32_t size) {
    if (!buffer) return SharedRef<BkStream>();
    return SharedRef<BkStream>(new BkMemoryStream(buffer, size));
}

bool isLittleEndianHost() {
    const uint32_t one = 1;
    unsigned char first;
    // Copies the byte at the lowest address of the value 1: it is 1 when the low byte is stored
    // first and 0 otherwise.
    memcpy(&first, &one, 1);
    return first == 1;
}

/*
 * A buffered file that writes little-endian ints and length-prefixed strings and reads them back.
 * Open takes a non-waiting flock (exclusive for kShareNone, shared otherwise), then empties the
 * file or seeks to its end for the write modes. One buffer serves both directions: m_count marks
 * how much it holds and m_readPos how much has been read. Writes collect there until Flush, which
 * Close and therefore Open and the destructor call. Reads refill the same buffer, so a file is
 * used in one mode per open.
 */
#include "platform/KXFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vortiq {
namespace {

// Retries on EINTR until every byte is written. A zero or failed write returns false, leaving an
// unknown part written.
bool WriteAll(int fd, const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (count > 0) {
        const ssize_t n = ::write(fd, p, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Reads until count bytes arrived, the file ended or a read failed; returns the bytes
// delivered, or -1 when a read failed.
ssize_t ReadFull(int fd, void* data, size_t count) {
    auto* p = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, p + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// One read, retried only when interrupted. It may return fewer bytes than asked, 0 at end of file,
// or -1.
ssize_t ReadSome(int fd, void* data, size_t count) {
    ssize_t n;
    do {
        n = ::read(fd, data, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

// ISO 8859-1, the narrow code page the protocol texts are narrowed to as well. A unit
// the narrow text cannot hold becomes "?", as the Windows conversion's default character
// would; a zero unit ends the text.
std::string NarrowUtf16(const uint8_t* bytes, uint32_t characters) {
    std::string narrow;
    narrow.reserve(characters);
    // Units are little-endian pairs: 41 00 gives 'A', and 3A 04 (0x043A) gives '?'.
    for (uint32_t i = 0; i < characters; ++i) {
        const uint16_t unit =
            static_cast<uint16_t>(bytes[2 * i] | static_cast<uint16_t>(bytes[2 * i + 1]) << 8);
        if (unit == 0) {
            break;
        }
        narrow.push_back(unit <= 0xFF ? static_cast<char>(unit) : '?');
    }
    return narrow;
}

} // namespace

CKXFile::CKXFile(std::string path)
    : m_strPath(std::move(path)), m_pBuffer(std::make_unique<uint8_t[]>(kBufferSize)) {}

CKXFile::~CKXFile() {
    Close();
}

// Without an open file, it opens one briefly for reading with an exclusive lock, so a file locked
// elsewhere reports 0. On an open file, bytes still in the write buffer are not counted. The size
// is cast to 32 bits.
uint32_t CKXFile::GetLength() {
    if (!IsOpen()) {
        if (!Open(kModeRead, kShareNone)) {
            return 0;
        }
        struct stat info {};
        const bool ok = ::fstat(m_hFile, &info) == 0;
        Close();
        return ok ? static_cast<uint32_t>(info.st_size) : 0;
    }
    struct stat info {};
    return ::fstat(m_hFile, &info) == 0 ? static_cast<uint32_t>(info.st_size) : 0;
}

// Close first flushes whatever a previous open left. m_mode stays kModeNone unless the whole open
// succeeds. Modes other than read, write and append fail.
bool CKXFile::Open(int32_t mode, uint32_t shareMode) {
    Close();
    m_mode = kModeNone;
    int flags = O_CLOEXEC;
    switch (mode) {
    case kModeRead:
        flags |= O_RDONLY;
        break;
    case kModeWrite:
    case kModeAppend:
        flags |= O_WRONLY | O_CREAT;
        break;
    default:
        return false;
    }
    // A new file gets mode 0644, less the umask.
    const int fd = ::open(m_strPath.c_str(), flags, 0644);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    // Emptied only once the lock is held, so a file that another opener holds is never
    // truncated under it.
    bool ok = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode) &&
              ::flock(fd, (shareMode == kShareNone ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
    // Truncation waits until the lock is held.
    if (ok && mode == kModeWrite) {
        ok = ::ftruncate(fd, 0) == 0;
    }
    if (ok && mode == kModeAppend) {
        ok = ::lseek(fd, 0, SEEK_END) >= 0;
    }
    if (!ok) {
        ::close(fd);
        return false;
    }
    m_hFile = fd;
    m_count = 0;
    m_readPos = 0;
    m_mode = mode;
    return true;
}

bool CKXFile::IsOpen() const {
    return m_hFile >= 0;
}

void CKXFile::Close() {
    if (!IsOpen()) {
        return;
    }
    Flush();
    ::close(m_hFile);
    m_hFile = -1;
}

bool CKXFile::Flush() {
    // In read mode the buffered read-ahead is dropped, not written.
    if (m_count <= 0) {
        return true;
    }
    bool ok = true;
    if (m_mode == kModeWrite || m_mode == kModeAppend) {
        ok = WriteAll(m_hFile, m_pBuffer.get(), static_cast<size_t>(m_count));
    }
    m_count = 0;
    m_readPos = 0;
    return ok;
}

bool CKXFile::Write(const void* data, uint32_t count) {
    if (!IsOpen()) {
        return false;
    }
    // The test is strictly less than, so data that would exactly fill the buffer takes the flush
    // path. With m_bufferSize 100 holding 90 bytes, 9 more are copied. 10 more flush the 90 and
    // then start a fresh buffer with the 10.
    if (static_cast<uint64_t>(m_count) + count < static_cast<uint64_t>(m_bufferSize)) {
        if (count > 0) {
            std::memcpy(m_pBuffer.get() + m_count, data, count);
            m_count += static_cast<int32_t>(count);
        }
        return true;
    }
    if (!Flush()) {
        return false;
    }
    // After the flush, a block larger than the whole buffer goes straight to the file, keeping
    // byte order.
    if (count > static_cast<uint32_t>(m_bufferSize)) {
        return WriteAll(m_hFile, data, count);
    }
    std::memcpy(m_pBuffer.get(), data, count);
    m_count = static_cast<int32_t>(count);
    return true;
}

bool CKXFile::WriteInt(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return Write(bytes, sizeof bytes);
}

bool CKXFile::WriteString(const std::string& text) {
    // The length word counts bytes and is followed by the bytes with no terminator: "abc" becomes
    // 03 00 00 00 61 62 63.
    if (!WriteInt(static_cast<int32_t>(text.size()))) {
        return false;
    }
    return Write(text.data(), static_cast<uint32_t>(text.size()));
}

bool CKXFile::Read(void* buffer, uint32_t count) {
    if (!IsOpen()) {
        return false;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t wanted = count;
    while (wanted > 0) {
        if (m_readPos >= m_count) {
            // A request larger than the buffer bypasses it and is read straight into the caller's
            // memory.
            if (wanted > static_cast<uint32_t>(m_bufferSize)) {
                const ssize_t n = ReadFull(m_hFile, out, wanted);
                m_count = 0;
                m_readPos = 0;
                return n == static_cast<ssize_t>(wanted);
            }
            const ssize_t n = ReadSome(m_hFile, m_pBuffer.get(), static_cast<size_t>(m_bufferSize));
            // End of file or a failed read mid-request returns false. The bytes already copied
            // stay in the caller's buffer.
            if (n <= 0) {
                return false;
            }
            m_count = static_cast<int32_t>(n);
            m_readPos = 0;
        }
        const uint32_t take = std::min(wanted, static_cast<uint32_t>(m_count - m_readPos));
        std::memcpy(out, m_pBuffer.get() + m_readPos, take);
        m_readPos += static_cast<int32_t>(take);
        out += take;
        wanted -= take;
    }
    return true;
}

// Unlike Read, this takes what is buffered and then reads the rest directly, never refilling the
// buffer. ReadInt and ReadString use this path.
bool CKXFile::ReadBytes(void* buffer, uint32_t count) {
    if (!IsOpen()) {
        return false;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t wanted = count;
    if (m_readPos < m_count && wanted > 0) {
        const uint32_t take = std::min(wanted, static_cast<uint32_t>(m_count - m_readPos));
        std::memcpy(out, m_pBuffer.get() + m_readPos, take);
        m_readPos += static_cast<int32_t>(take);
        out += take;
        wanted -= take;
    }
    if (wanted == 0) {
        return true;
    }
    return ReadFull(m_hFile, out, wanted) == static_cast<ssize_t>(wanted);
}

bool CKXFile::ReadInt(int32_t* target) {
    uint8_t bytes[4];
    if (!ReadBytes(bytes, sizeof bytes)) {
        return false;
    }
    *target = static_cast<int32_t>(
        static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
        static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    return true;
}

// Counts bytes from the descriptor's position to the end of the file, plus unread buffered bytes
// that the position has already passed. For a 100-byte file with 64 bytes buffered and 4 consumed,
// that is 36 + 60 = 96.
bool CKXFile::BytesLeft(uint64_t* left) const {
    struct stat info {};
    const off_t position = ::lseek(m_hFile, 0, SEEK_CUR);
    if (::fstat(m_hFile, &info) != 0 || position < 0) {
        return false;
    }
    uint64_t rest = info.st_size > position ? static_cast<uint64_t>(info.st_size - position) : 0;
    if (m_readPos < m_count) {
        rest += static_cast<uint64_t>(m_count - m_readPos);
    }
    *left = rest;
    return true;
}

bool CKXFile::ReadString(std::string* target) {
    int32_t word = 0;
    if (!ReadInt(&word)) {
        return false;
    }
    const auto length = static_cast<uint32_t>(word);
    // The kWideText bit marks UTF-16 text, and the remaining bits are the byte count. An odd count
    // leaves its last byte unconverted, since bytes / 2 units are narrowed.
    const bool wide = (length & kWideText) != 0;
    const uint32_t bytes = length & ~kWideText;
    // A length word is outside input: check it against the file before sizing a buffer
    // by it, so a damaged file cannot ask for gigabytes.
    uint64_t left = 0;
    if (!BytesLeft(&left) || bytes > left) {
        return false;
    }
    std::string raw(bytes, '\0');
    if (!ReadBytes(raw.data(), bytes)) {
        return false;
    }
    // A null target reads and discards the string, leaving the file positioned after it.
    if (target) {
        *target = wide ? NarrowUtf16(reinterpret_cast<const uint8_t*>(raw.data()), bytes / 2)
                       : std::move(raw);
    }
    return true;
}

} // namespace vortiq

#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vortiq {

// The program's small file class: one path, one handle and a 5,000-byte buffer, so that
// the many small integer and text writes of a saved login or a downloaded client reach
// the disk in few system calls. Integers are 32-bit little-endian; a text is a length
// word and its bytes, UTF-16 when bit 31 of the length is set. Failures are reported
// through the boolean results only.
class CKXFile {
public:
    enum Mode : int32_t { kModeNone = 0, kModeRead = 1, kModeWrite = 2, kModeAppend = 3 };
    // Share modes as callers name them. With kShareNone nobody else, in this process or
    // another, can open the file while this object holds it.
    enum Share : uint32_t { kShareNone = 0, kShareRead = 1, kShareWrite = 2 };

    static constexpr int32_t kBufferSize = 5000;
    static constexpr uint32_t kWideText = 0x80000000u;

    explicit CKXFile(std::string path);
    virtual ~CKXFile();
    CKXFile(const CKXFile&) = delete;
    CKXFile& operator=(const CKXFile&) = delete;

    // The size on disk (lower 32 bits); bytes still in the buffer do not count. A closed
    // file is opened for reading just to look, and reads as 0 when that fails.
    virtual uint32_t GetLength();
    // Closes first when open. Read fails on a missing file; write empties or creates;
    // append creates or opens at the end.
    virtual bool Open(int32_t mode, uint32_t shareMode);
    virtual bool Read(void* buffer, uint32_t count);
    virtual bool IsOpen() const;
    virtual bool Write(const void* data, uint32_t count);

    // Flushes and closes; the recorded mode stays. A failing close is ignored.
    void Close();

    bool WriteInt(int32_t value);
    // Always the 8-bit form.
    bool WriteString(const std::string& text);

    // Exactly count bytes: what the buffer still holds, then straight from the file.
    bool ReadBytes(void* buffer, uint32_t count);
    // Leaves the target unchanged on failure.
    bool ReadInt(int32_t* target);
    // Reads either form; a null target reads the text and drops it. A length word that
    // runs past the end of the file fails before anything is allocated, and the target
    // is left unchanged whenever the text cannot be read whole.
    bool ReadString(std::string* target);

    const std::string& GetPath() const { return m_strPath; }
    int32_t GetMode() const { return m_mode; }

private:
    bool Flush();
    // Bytes between the reading position and the end of the file, buffer included.
    bool BytesLeft(uint64_t* left) const;

    std::string m_strPath;
    int m_hFile = -1;
    std::unique_ptr<uint8_t[]> m_pBuffer;
    int32_t m_bufferSize = kBufferSize;
    int32_t m_count = 0;
    int32_t m_readPos = 0;
    int32_t m_mode = kModeNone;
};

} // namespace vortiq

/*
 * Builds and reads protocol messages. The header starts with the query id and code as
 * little-endian 16-bit values and the payload length as a 32-bit value, followed by the payload. A
 * message either owns a growing buffer it writes into or is a read-only view over a block it does
 * not own. Reads and writes share one cursor, and every write sets the length to where the cursor
 * ends. Any failed read sets the error flag, which ReadString checks before it starts.
 */
#include "core/KXMsg.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vortiq {

CKXMSG::CKXMSG(uint16_t queryId, uint16_t code, uint32_t initialLength, bool queueIfBlocked)
    : m_nQueryId(queryId), m_nCode(code), m_bQueueIfBlocked(queueIfBlocked) {
    // An initialLength above kMaxPayload leaves the message without any buffer; Clone relies on
    // this.
    if (initialLength <= kMaxPayload && Reserve(initialLength)) {
        m_nLength = static_cast<int32_t>(initialLength);
        WriteHeaderInto(m_pBuffer);
    }
}

CKXMSG::CKXMSG(const uint8_t* block, uint32_t blockSize) {
    // A missing block, or one shorter than the header, gives UINT32_MAX, which the next test
    // refuses.
    const uint32_t length = block && blockSize >= kHeaderSize ? ReadLE32(block + 4) : UINT32_MAX;
    if (length > kMaxPayload || length + kHeaderSize > blockSize) {
        m_nQueryId = 0xFFFF;
        // A refused block is marked by query id and code 0xFFFF, with no data behind them.
        m_nCode = 0xFFFF;
        return;
    }
    m_nQueryId = ReadLE16(block);
    m_nCode = ReadLE16(block + 2);
    m_nLength = static_cast<int32_t>(length);
    // The block is borrowed, not copied, and the destructor frees only an owned buffer, so the
    // block must outlive this message.
    m_pView = block;
    m_nCapacity = length + kHeaderSize;
}

CKXMSG::~CKXMSG() {
    if (m_bOwnsBuffer) {
        delete[] m_pBuffer;
    }
}

void CKXMSG::WriteHeaderInto(uint8_t* block) const {
    WriteLE16(block, m_nQueryId);
    WriteLE16(block + 2, m_nCode);
    WriteLE32(block + 4, static_cast<uint32_t>(m_nLength));
}

void CKXMSG::SetQueryId(uint16_t queryId) {
    m_nQueryId = queryId;
    if (m_bOwnsBuffer) {
        WriteLE16(m_pBuffer, queryId);
    }
}

const uint8_t* CKXMSG::GetData() const {
    if (m_bOwnsBuffer) {
        return m_pBuffer + kHeaderSize;
    }
    return m_pView ? m_pView + kHeaderSize : nullptr;
}

const uint8_t* CKXMSG::GetHeader() {
    if (m_bOwnsBuffer) {
        // Writes change m_nLength without touching the stored header, so the length is refreshed
        // here.
        WriteLE32(m_pBuffer + 4, static_cast<uint32_t>(m_nLength));
        return m_pBuffer;
    }
    if (m_pView) {
        return m_pView;
    }
    // A message with neither a buffer nor a view gets a header with zero length, built in
    // m_emptyHeader.
    WriteLE16(m_emptyHeader, m_nQueryId);
    WriteLE16(m_emptyHeader + 2, m_nCode);
    WriteLE32(m_emptyHeader + 4, 0);
    return m_emptyHeader;
}

uint32_t CKXMSG::Remaining() const {
    const uint32_t length = static_cast<uint32_t>(m_nLength);
    // The cursor can stand past the length once padding has been skipped, so the result clamps to
    // 0 instead of wrapping.
    return m_nCursor < length ? length - m_nCursor : 0;
}

bool CKXMSG::Fail() {
    m_bError = true;
    return false;
}

bool CKXMSG::ReadByte(uint8_t* value) {
    if (Remaining() < 1) {
        return Fail();
    }
    *value = GetData()[m_nCursor];
    m_nCursor += 1;
    return true;
}

bool CKXMSG::ReadShort(uint16_t* value) {
    if (Remaining() < 2) {
        return Fail();
    }
    // A null value skips the field, still checking and advancing the cursor.
    if (value) {
        *value = ReadLE16(GetData() + m_nCursor);
    }
    m_nCursor += 2;
    return true;
}

bool CKXMSG::ReadLong(uint32_t* value) {
    if (Remaining() < 4) {
        return Fail();
    }
    if (value) {
        *value = ReadLE32(GetData() + m_nCursor);
    }
    m_nCursor += 4;
    return true;
}

bool CKXMSG::ReadLong(int32_t* value) {
    uint32_t raw = 0;
    if (!ReadLong(&raw)) {
        return false;
    }
    *value = static_cast<int32_t>(raw);
    return true;
}

bool CKXMSG::ReadBytes(void* destination, uint32_t count) {
    if (Remaining() < count) {
        return Fail();
    }
    if (count > 0) {
        std::memcpy(destination, GetData() + m_nCursor, count);
    }
    // The cursor moves by the padded count Pad4(count), not by count.
    m_nCursor += Pad4(count);
    return true;
}

bool CKXMSG::ReadString(std::string* text) {
    if (m_bError) {
        return false;
    }
    // Stays set unless the whole text is read.
    m_bError = true;
    uint32_t word = 0;
    if (Remaining() < 4) {
        return false;
    }
    word = ReadLE32(GetData() + m_nCursor);
    m_nCursor += 4;
    // The kUtf16Flag bit of the word marks UTF-16 text; the other bits give its byte count.
    const bool wide = (word & kUtf16Flag) != 0;
    const uint32_t bytes = word & ~kUtf16Flag;
    if (bytes > Remaining()) {
        return false;
    }
    const uint8_t* start = GetData() + m_nCursor;
    if (!wide) {
        text->assign(reinterpret_cast<const char*>(start), bytes);
    } else {
        // Narrowed to ISO 8859-1; a zero unit ends the text, and so does a unit outside
        // that range, whose character the narrow text cannot hold.
        std::string narrow;
        narrow.reserve(bytes / 2);
        // The test i + 1 < bytes ignores an odd trailing byte.
        for (uint32_t i = 0; i + 1 < bytes; i += 2) {
            const uint16_t unit = ReadLE16(start + i);
            if (unit == 0 || unit > 0xFF) {
                break;
            }
            narrow.push_back(static_cast<char>(unit));
        }
        *text = std::move(narrow);
    }
    // The whole padded byte count is consumed, even when narrowing stopped early at a zero or
    // out-of-range unit.
    m_nCursor += Pad4(bytes);
    m_bError = false;
    return true;
}

bool CKXMSG::Reserve(uint32_t payloadSize) {
    if (payloadSize > kMaxPayload) {
        return false;
    }
    const uint32_t needed = payloadSize + kHeaderSize;
    if (needed <= m_nCapacity && (m_bOwnsBuffer || m_nCapacity == 0)) {
        return true;
    }
    if (!m_bOwnsBuffer && m_pView) {
        // A view is only ever read.
        return false;
    }
    // Rounds up past needed to a multiple of 64: a need of 72 gives 128, and a need of exactly 64
    // also gives 128.
    const uint32_t capacity = (needed / 64 + 1) * 64;
    // The block is zero-filled, so padding and unwritten bytes read as zero.
    uint8_t* block = new (std::nothrow) uint8_t[capacity]();
    if (!block) {
        return false;
    }
    // Growing keeps the header and payload written so far; a first buffer gets its header from the
    // fields.
    if (m_pBuffer) {
        std::memcpy(block, m_pBuffer, m_nCapacity);
        delete[] m_pBuffer;
    } else {
        WriteHeaderInto(block);
    }
    m_pBuffer = block;
    m_nCapacity = capacity;
    m_bOwnsBuffer = true;
    return true;
}

bool CKXMSG::WriteLong(uint32_t value) {
    // The value goes at the cursor, and the length then becomes the cursor: with a length of 12
    // and the cursor at 4, a WriteLong fills bytes 4 to 7 and leaves the length at 8.
    const uint32_t at = std::max(static_cast<uint32_t>(m_nLength), m_nCursor);
    if (at > kMaxPayload || !Reserve(at + 4)) {
        return false;
    }
    WriteLE32(m_pBuffer + kHeaderSize + m_nCursor, value);
    m_nCursor += 4;
    m_nLength = static_cast<int32_t>(m_nCursor);
    return true;
}

bool CKXMSG::WriteBytes(const void* source, uint32_t count) {
    const uint32_t at = std::max(static_cast<uint32_t>(m_nLength), m_nCursor);
    if (count > kMaxPayload || at > kMaxPayload || !Reserve(at + Pad4(count))) {
        return false;
    }
    if (count > 0) {
        std::memcpy(m_pBuffer + kHeaderSize + m_nCursor, source, count);
    }
    m_nCursor += Pad4(count);
    m_nLength = static_cast<int32_t>(m_nCursor);
    return true;
}

bool CKXMSG::WriteString(const char* text, uint32_t length) {
    const uint32_t at = std::max(static_cast<uint32_t>(m_nLength), m_nCursor);
    if (length > kMaxPayload || at > kMaxPayload || !Reserve(at + 4 + Pad4(length))) {
        return false;
    }
    uint8_t* p = m_pBuffer + kHeaderSize + m_nCursor;
    WriteLE32(p, length);
    if (length > 0) {
        std::memcpy(p + 4, text, length);
    }
    // Zeroes the bytes between the text and its padded end, so no stale bytes go out.
    std::memset(p + 4 + length, 0, Pad4(length) - length);
    m_nCursor += 4 + Pad4(length);
    m_nLength = static_cast<int32_t>(m_nCursor);
    return true;
}

bool CKXMSG::WriteString(const std::string& text) {
    if (text.size() > kMaxPayload) {
        return false;
    }
    return WriteString(text.data(), static_cast<uint32_t>(text.size()));
}

std::unique_ptr<CKXMSG> CKXMSG::Clone() const {
    // Built without a buffer, then given exactly one of the right size.
    std::unique_ptr<CKXMSG> copy(new (std::nothrow)
                                     CKXMSG(m_nQueryId, m_nCode, kMaxPayload + 1, true));
    if (!copy) {
        return nullptr;
    }
    // Set before Reserve, so the header it writes into the new buffer already carries the length.
    copy->m_nLength = m_nLength;
    if (!copy->Reserve(static_cast<uint32_t>(m_nLength))) {
        // The unique_ptr frees the half-built copy on this return.
        return nullptr;
    }
    copy->WriteHeaderInto(copy->m_pBuffer);
    if (m_nLength > 0) {
        std::memcpy(copy->m_pBuffer + kHeaderSize, GetData(), static_cast<size_t>(m_nLength));
    }
    return copy;
}

bool CKXMSG::IsSameAs(const CKXMSG& other) const {
    // The query id is not compared; only the code, the length and the payload bytes are.
    if (m_nLength != other.m_nLength || m_nCode != other.m_nCode) {
        return false;
    }
    if (m_nLength == 0) {
        return true;
    }
    const uint8_t* mine = GetData();
    const uint8_t* theirs = other.GetData();
    if (!mine || !theirs) {
        // When data is missing on either side, the two are equal only if both have none.
        return mine == theirs;
    }
    return std::memcmp(mine, theirs, static_cast<size_t>(m_nLength)) == 0;
}

} // namespace vortiq

/*
 * Encodes and decodes the simulator's message frames, with all integers little-endian. CWireWriter
 * collects payload fields through chained calls, and Frame prepends the 8-byte header of query id,
 * code and payload length; ReadHeader decodes that same header layout. CWireReader walks a
 * received payload with a cursor and a sticky flag, so after one failed read every later read
 * returns zero or empty.
 */
#include "tools/sim/SimWire.h"

namespace vortiq::sim {

namespace {

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr uint32_t kUtf16Flag = 0x80000000u;

} // namespace

// Query id at offset 0, code at 2 and payload length at 4, the order in which Frame writes them.
WireHeader ReadHeader(const uint8_t* bytes) {
    return WireHeader{Le16(bytes), Le16(bytes + 2), Le32(bytes + 4)};
}

CWireWriter::CWireWriter(uint16_t queryId, uint16_t code) : m_nQueryId(queryId), m_nCode(code) {}

CWireWriter& CWireWriter::Long(uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        m_payload.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return *this;
}

CWireWriter& CWireWriter::Short(uint16_t value) {
    m_payload.push_back(static_cast<uint8_t>(value));
    m_payload.push_back(static_cast<uint8_t>(value >> 8));
    return *this;
}

CWireWriter& CWireWriter::Byte(uint8_t value) {
    m_payload.push_back(value);
    return *this;
}

// A length word, then the bytes, then zeros: a 5-byte text takes 4 + 5 + 3 = 12 bytes.
CWireWriter& CWireWriter::Text(const std::string& text) {
    Long(static_cast<uint32_t>(text.size()));
    m_payload.insert(m_payload.end(), text.begin(), text.end());
    Pad(text.size());
    return *this;
}

CWireWriter& CWireWriter::Block(const uint8_t* data, size_t length) {
    m_payload.insert(m_payload.end(), data, data + length);
    Pad(length);
    return *this;
}

void CWireWriter::Pad(size_t fieldBytes) {
    // The padding belongs to the field, not to the payload's alignment: a text that starts
    // at an odd offset still occupies 4 + its length rounded up to 4, and whatever follows
    // starts right after that, unaligned.
    m_payload.insert(m_payload.end(), Pad4(fieldBytes) - fieldBytes, 0);
}

std::vector<uint8_t> CWireWriter::Frame() const {
    std::vector<uint8_t> frame;
    frame.reserve(kHeaderSize + m_payload.size());
    frame.push_back(static_cast<uint8_t>(m_nQueryId));
    frame.push_back(static_cast<uint8_t>(m_nQueryId >> 8));
    frame.push_back(static_cast<uint8_t>(m_nCode));
    frame.push_back(static_cast<uint8_t>(m_nCode >> 8));
    // The payload size is read when Frame is called, so fields added afterwards appear only in a
    // later frame.
    const auto length = static_cast<uint32_t>(m_payload.size());
    for (int i = 0; i < 4; ++i) {
        frame.push_back(static_cast<uint8_t>(length >> (8 * i)));
    }
    frame.insert(frame.end(), m_payload.begin(), m_payload.end());
    return frame;
}

CWireReader::CWireReader(const uint8_t* payload, size_t length)
    : m_pData(payload), m_nLength(length) {}

bool CWireReader::Take(size_t n) {
    // Take only checks that n bytes remain and never advances the cursor. m_nPos never passes
    // m_nLength, so the subtraction cannot wrap. Once m_bOk is false it stays false.
    if (!m_bOk || m_nLength - m_nPos < n) {
        m_bOk = false;
        return false;
    }
    return true;
}

uint32_t CWireReader::Long() {
    if (!Take(4)) {
        return 0;
    }
    const uint32_t value = Le32(m_pData + m_nPos);
    m_nPos += 4;
    return value;
}

std::string CWireReader::Text() {
    const uint32_t word = Long();
    // The launcher writes only 8-bit texts, always with their padding; anything else is a
    // malformed request.
    if (!m_bOk || (word & kUtf16Flag) != 0 || !Take(Pad4(word))) {
        m_bOk = false;
        return {};
    }
    // The string holds only the unpadded length, while the cursor also moves past the padding.
    std::string text(reinterpret_cast<const char*>(m_pData + m_nPos), word);
    m_nPos += Pad4(word);
    return text;
}

std::vector<uint8_t> CWireReader::Block(size_t n) {
    if (!Take(Pad4(n))) {
        return {};
    }
    std::vector<uint8_t> bytes(m_pData + m_nPos, m_pData + m_nPos + n);
    m_nPos += Pad4(n);
    return bytes;
}

} // namespace vortiq::sim

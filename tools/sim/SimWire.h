#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vortiq::sim {

// The System protocol's framing as the simulator speaks it. Written apart from the
// launcher's own message record on purpose: a layout mistake in one cannot be mirrored by
// the other and pass unseen.
constexpr size_t kHeaderSize = 8;
// A header announcing more than this closes the connection before anything is buffered.
constexpr uint32_t kMaxPayload = 2000000;

struct WireHeader {
    uint16_t queryId = 0;
    uint16_t code = 0;
    uint32_t length = 0;
};

// Reads a header from at least kHeaderSize bytes.
WireHeader ReadHeader(const uint8_t* bytes);

// Builds one message. Fields are packed as the protocol packs them: integers and single
// bytes with no alignment, texts and byte blocks followed by zeros up to a multiple of 4
// of their own size.
class CWireWriter {
public:
    CWireWriter(uint16_t queryId, uint16_t code);

    CWireWriter& Long(uint32_t value);
    CWireWriter& Short(uint16_t value);
    CWireWriter& Byte(uint8_t value);
    CWireWriter& Text(const std::string& text);
    CWireWriter& Block(const uint8_t* data, size_t length);

    // Header and payload, ready to send.
    std::vector<uint8_t> Frame() const;

private:
    void Pad(size_t fieldBytes);

    uint16_t m_nQueryId;
    uint16_t m_nCode;
    std::vector<uint8_t> m_payload;
};

// Walks a received payload. Any read past the end (padding included), or a text that is
// not an 8-bit text, sets a sticky error: the caller checks Ok() once after a sequence.
class CWireReader {
public:
    CWireReader(const uint8_t* payload, size_t length);

    uint32_t Long();
    std::string Text();
    // n bytes, skipping the block's padding.
    std::vector<uint8_t> Block(size_t n);

    bool Ok() const { return m_bOk; }
    bool AtEnd() const { return m_nPos == m_nLength; }

private:
    bool Take(size_t n);

    const uint8_t* m_pData;
    size_t m_nLength;
    size_t m_nPos = 0;
    bool m_bOk = true;
};

inline size_t Pad4(size_t n) {
    return (n + 3) / 4 * 4;
}

} // namespace vortiq::sim

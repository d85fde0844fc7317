#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vortiq {

// Message codes of the System protocol.
enum KXMessageCode : uint16_t {
    kMsgLoginRejected = 13,
    kMsgChallengeRequest = 14,
    kMsgChallenge = 15,
    kMsgLogin = 27,
    kMsgLoginAccepted = 28,
    kMsgVersionQuery = 8120,
    kMsgVersionAnswer = 8121,
    kMsgViewerRequest = 8130,
    kMsgViewerFile = 8131,
    kMsgViewerFileAlt = 8132,
    kMsgConfiguratorRequest = 8148,
    kMsgConfiguratorFile = 8149,
    kMsgAltViewerRequest = 8152,
    kMsgConfiguratorQuery = 8246,
    kMsgConfiguratorQueryFile = 8247,
    kMsgFilePiece = 8301,
    kMsgDiscoveryError = 18000,
    kMsgGatewayRequest = 18003,
    kMsgGatewayAnswer = 18004,
};

// One message of the System protocol: an 8-byte header (query ID, code, payload length,
// all little-endian) and a payload of typed fields walked by a cursor. The same class
// builds outgoing messages (owning their buffer) and reads received ones in place
// (a view borrowing the receiver's block, never copied and never freed here).
class CKXMSG {
public:
    static constexpr uint32_t kHeaderSize = 8;
    static constexpr uint32_t kMaxPayload = 2000000;
    static constexpr uint32_t kUtf16Flag = 0x80000000u;

    // Builds a message. An initial length up to the limit reserves that payload size.
    CKXMSG(uint16_t queryId, uint16_t code, uint32_t initialLength = 0, bool queueIfBlocked = true);

    // A view over a received block (header then payload) of blockSize readable bytes.
    // A length field above the limit, or one that the block cannot hold, gives an empty
    // message with code 0xFFFF: the view never reads outside the block.
    CKXMSG(const uint8_t* block, uint32_t blockSize);

    virtual ~CKXMSG();

    CKXMSG(const CKXMSG&) = delete;
    CKXMSG& operator=(const CKXMSG&) = delete;

    uint16_t GetQueryId() const { return m_nQueryId; }
    uint16_t GetCode() const { return m_nCode; }
    int32_t GetLength() const { return m_nLength; }
    void SetQueryId(uint16_t queryId);

    // The payload, or nullptr while the message has no buffer.
    const uint8_t* GetData() const;
    uint32_t GetTotalSize() const { return static_cast<uint32_t>(m_nLength) + kHeaderSize; }
    // The bytes to send: GetTotalSize() of them.
    const uint8_t* GetHeader();
    bool GetQueueIfBlocked() const { return m_bQueueIfBlocked; }
    bool HasError() const { return m_bError; }
    uint32_t GetCursor() const { return m_nCursor; }
    uint32_t GetCapacity() const { return m_nCapacity; }
    void Rewind() { m_nCursor = 0; }

    // Reads fail past the payload: they return false, set the error flag and leave the
    // destination (and for all but ReadString, the cursor) untouched.
    bool ReadByte(uint8_t* value);
    bool ReadShort(uint16_t* value = nullptr);
    bool ReadLong(uint32_t* value = nullptr);
    bool ReadLong(int32_t* value);
    bool ReadBytes(void* destination, uint32_t count);
    // Refuses to start once any read of this message has failed.
    bool ReadString(std::string* text);

    bool WriteLong(uint32_t value);
    bool WriteBytes(const void* source, uint32_t count);
    bool WriteString(const std::string& text);
    bool WriteString(const char* text, uint32_t length);

    bool Reserve(uint32_t payloadSize);

    // A copy that owns its buffer; nullptr when memory cannot be had.
    std::unique_ptr<CKXMSG> Clone() const;
    // Same code and byte-for-byte the same payload; the query ID takes no part.
    bool IsSameAs(const CKXMSG& other) const;

    static uint32_t Pad4(uint32_t size) { return size % 4 == 0 ? size : size - size % 4 + 4; }

private:
    uint32_t Remaining() const;
    bool Fail();
    void WriteHeaderInto(uint8_t* block) const;

    uint16_t m_nQueryId = 0;
    uint16_t m_nCode = 0;
    int32_t m_nLength = 0;
    bool m_bQueueIfBlocked = true;
    uint8_t* m_pBuffer = nullptr; // written only while owned
    const uint8_t* m_pView = nullptr;
    uint32_t m_nCapacity = 0;
    uint32_t m_nCursor = 0;
    bool m_bOwnsBuffer = false;
    bool m_bError = false;
    uint8_t m_emptyHeader[kHeaderSize] = {};
};

// Little-endian access to wire integers.
inline uint16_t ReadLE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t ReadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void WriteLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void WriteLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

} // namespace vortiq

#pragma once

#include "tools/sim/SimConnection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vortiq::sim {

// How one program request is answered.
struct FileAnswer {
    uint16_t queryId = 0;
    // Code of the whole-file answer; unused when the file goes in pieces.
    uint16_t code = 0;
    std::optional<size_t> pieceSize;
    // The size word of a whole answer, the total field of every piece.
    uint32_t announcedSize = 0;
    // The piece length field of every piece; default: the piece's real length.
    std::optional<uint32_t> pieceAnnounce;
    // Sending stops right after this many file bytes: stalled (the connection stays open
    // and quiet) or cut (the connection closes).
    std::optional<uint64_t> stallAfter;
    std::optional<uint64_t> cutAfter;
    uint32_t pieceIntervalMs = 0;
};

// One program file on its way out: a whole-file message, or 8301 pieces (long total, long
// piece length, the piece's bytes padded to 4). Made a chunk at a time as the peer reads,
// so a large file is never queued whole.
class CFileTransfer {
public:
    static constexpr uint16_t kPieceCode = 8301;
    static constexpr size_t kChunk = 65536;

    CFileTransfer(std::shared_ptr<const std::vector<uint8_t>> file, const FileAnswer& answer);

    // False once done, stalled, or until the pause between pieces has passed.
    bool CanProduce() const;
    bool IsFinished() const { return m_bFinished; }
    // When the pause between pieces ends; none while not pausing.
    std::optional<uint64_t> ResumeAt() const { return m_resumeAt; }
    // Queues up to one chunk; logs each message as it starts.
    void Produce(CSimConnection& connection);

    // Number of messages the whole answer takes.
    size_t FrameCount() const;

private:
    struct Frame {
        std::vector<uint8_t> prefix; // header and size fields
        size_t fileBegin = 0;
        size_t fileEnd = 0;
        size_t padding = 0;
        size_t Size() const { return prefix.size() + (fileEnd - fileBegin) + padding; }
    };

    Frame MakeFrame(size_t index) const;
    void AppendFrameBytes(const Frame& frame, size_t from, size_t to,
                          std::vector<uint8_t>* out) const;
    // Offset in the answer's byte stream right after file byte n - 1 (n >= 1), or right
    // after the first message's size fields for n = 0; none when n is past the file.
    std::optional<uint64_t> StreamOffsetAfter(uint64_t fileBytes) const;
    void ReachLimit(CSimConnection& connection);

    std::shared_ptr<const std::vector<uint8_t>> m_file;
    FileAnswer m_answer;
    std::optional<uint64_t> m_limit;
    bool m_bStallAtLimit = false;
    uint64_t m_nLimitFileBytes = 0;
    size_t m_nFrame = 0;
    size_t m_nFrameOffset = 0;
    uint64_t m_nStreamOffset = 0;
    bool m_bFinished = false;
    bool m_bStalled = false;
    std::optional<uint64_t> m_resumeAt;
};

} // namespace vortiq::sim

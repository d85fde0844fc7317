/*
 * Produces the byte stream of one file answer lazily. MakeFrame describes message n as a small
 * prefix, a range of the shared file and a padding count, and AppendFrameBytes copies any slice of
 * that. Produce sends at most kChunk bytes of the current message per call and tracks the position
 * both inside the message and in the whole stream. It pauses between pieces and stops exactly at
 * the stall or cut limit, which the constructor turns from a count of file bytes into a stream
 * offset.
 */
#include "tools/sim/FileTransfer.h"

#include "tools/sim/SimWire.h"

#include <algorithm>

namespace vortiq::sim {

namespace {

// Stream bytes before the file data: header plus the size word for a whole answer, header plus
// total and piece length for a piece.
constexpr size_t kWholePrefix = kHeaderSize + 4;
constexpr size_t kPiecePrefix = kHeaderSize + 8;

// Little-endian: 0x01020304 is pushed as 04 03 02 01.
void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Query id and code as little-endian shorts, then the payload length as a little-endian long.
void PutHeader(std::vector<uint8_t>& out, uint16_t queryId, uint16_t code, uint32_t length) {
    out.push_back(static_cast<uint8_t>(queryId));
    out.push_back(static_cast<uint8_t>(queryId >> 8));
    out.push_back(static_cast<uint8_t>(code));
    out.push_back(static_cast<uint8_t>(code >> 8));
    PutLe32(out, length);
}

} // namespace

CFileTransfer::CFileTransfer(std::shared_ptr<const std::vector<uint8_t>> file,
                             const FileAnswer& answer)
    : m_file(std::move(file)), m_answer(answer) {
    // The earlier of the two limits wins; at the same byte the stall does.
    std::optional<uint64_t> stall =
        answer.stallAfter ? StreamOffsetAfter(*answer.stallAfter) : std::nullopt;
    std::optional<uint64_t> cut =
        answer.cutAfter ? StreamOffsetAfter(*answer.cutAfter) : std::nullopt;
    // A limit past the end of the file gives no offset and is ignored. Example: stall at 100 and
    // cut at 50 gives the cut; both at 50 give the stall.
    if (stall && (!cut || *stall <= *cut)) {
        m_limit = stall;
        m_bStallAtLimit = true;
        m_nLimitFileBytes = *answer.stallAfter;
    } else if (cut) {
        m_limit = cut;
        m_nLimitFileBytes = *answer.cutAfter;
    }
}

size_t CFileTransfer::FrameCount() const {
    if (!m_answer.pieceSize) {
        return 1;
    }
    // An empty file still goes as one piece, so the launcher sees its total.
    return std::max<size_t>(1, (m_file->size() + *m_answer.pieceSize - 1) / *m_answer.pieceSize);
}

CFileTransfer::Frame CFileTransfer::MakeFrame(size_t index) const {
    Frame frame;
    const size_t size = m_file->size();
    if (!m_answer.pieceSize) {
        frame.fileEnd = size;
        // The payload length counts the size word plus the padded data: 5 file bytes give padding
        // 3 and length 4 + 8 = 12.
        frame.padding = Pad4(size) - size;
        PutHeader(frame.prefix, m_answer.queryId, m_answer.code,
                  static_cast<uint32_t>(4 + Pad4(size)));
        PutLe32(frame.prefix, m_answer.announcedSize);
        return frame;
    }
    // Clamping to the file size means an index past the file reads nothing; frame 0 of an empty
    // file carries no data.
    frame.fileBegin = std::min(size, index * *m_answer.pieceSize);
    frame.fileEnd = std::min(size, frame.fileBegin + *m_answer.pieceSize);
    const size_t length = frame.fileEnd - frame.fileBegin;
    frame.padding = Pad4(length) - length;
    PutHeader(frame.prefix, m_answer.queryId, kPieceCode, static_cast<uint32_t>(8 + Pad4(length)));
    PutLe32(frame.prefix, m_answer.announcedSize);
    PutLe32(frame.prefix, m_answer.pieceAnnounce.value_or(static_cast<uint32_t>(length)));
    return frame;
}

void CFileTransfer::AppendFrameBytes(const Frame& frame, size_t from, size_t to,
                                     std::vector<uint8_t>* out) const {
    const size_t prefixEnd = frame.prefix.size();
    const size_t fileEnd = prefixEnd + (frame.fileEnd - frame.fileBegin);
    // from and to count within the whole message: prefix first, then the file range, then zero
    // padding, each step copying only its overlap with [from, to).
    if (from < prefixEnd) {
        const size_t stop = std::min(to, prefixEnd);
        out->insert(out->end(), frame.prefix.begin() + static_cast<ptrdiff_t>(from),
                    frame.prefix.begin() + static_cast<ptrdiff_t>(stop));
        from = stop;
    }
    if (from < to && from < fileEnd) {
        const size_t stop = std::min(to, fileEnd);
        const uint8_t* data = m_file->data() + frame.fileBegin;
        out->insert(out->end(), data + (from - prefixEnd), data + (stop - prefixEnd));
        from = stop;
    }
    if (from < to) {
        out->insert(out->end(), to - from, 0);
    }
}

std::optional<uint64_t> CFileTransfer::StreamOffsetAfter(uint64_t fileBytes) const {
    const uint64_t size = m_file->size();
    if (fileBytes > size) {
        return std::nullopt;
    }
    if (!m_answer.pieceSize) {
        return kWholePrefix + fileBytes;
    }
    const uint64_t piece = *m_answer.pieceSize;
    // The piece that holds the last byte wanted; a limit on a piece boundary ends with the
    // piece before it, so the next piece's header is not sent.
    const uint64_t index = fileBytes == 0 ? 0 : (fileBytes - 1) / piece;
    const uint64_t fullPiece = kPiecePrefix + Pad4(piece);
    return index * fullPiece + kPiecePrefix + (fileBytes - index * piece);
}

bool CFileTransfer::CanProduce() const {
    return !m_bFinished && !m_bStalled && (!m_resumeAt || NowMs() >= *m_resumeAt);
}

void CFileTransfer::Produce(CSimConnection& connection) {
    if (!CanProduce()) {
        return;
    }
    m_resumeAt.reset();
    const Frame frame = MakeFrame(m_nFrame);
    if (m_nFrameOffset == 0) {
        std::vector<uint8_t> shown;
        // Only the first kHexCap + 1 bytes are built for the log, so a large message is not copied
        // whole just to be logged.
        AppendFrameBytes(frame, 0, std::min(frame.Size(), CSimLog::kHexCap + 1), &shown);
        connection.LogFrame("send", shown.data(), shown.size());
    }
    size_t end = std::min(frame.Size(), m_nFrameOffset + kChunk);
    if (m_limit) {
        // The limit lowers the chunk end so the stream stops exactly at it, which may be in the
        // middle of a message.
        end = std::min<uint64_t>(end, m_nFrameOffset + (*m_limit - m_nStreamOffset));
    }
    std::vector<uint8_t> bytes;
    AppendFrameBytes(frame, m_nFrameOffset, end, &bytes);
    connection.Send(bytes);
    m_nStreamOffset += end - m_nFrameOffset;
    m_nFrameOffset = end;
    // Once the limit is reached nothing more is produced: a stall sets m_bStalled and a cut sets
    // m_bFinished.
    if (m_limit && m_nStreamOffset == *m_limit) {
        ReachLimit(connection);
        return;
    }
    if (m_nFrameOffset < frame.Size()) {
        return;
    }
    m_nFrameOffset = 0;
    // A completed message moves on to the next; the pause applies only between messages, never
    // after the last.
    if (++m_nFrame == FrameCount()) {
        m_bFinished = true;
    } else if (m_answer.pieceIntervalMs > 0) {
        // CanProduce stays false until this time, so the owner has to wake the connection at
        // ResumeAt for sending to go on.
        m_resumeAt = NowMs() + m_answer.pieceIntervalMs;
    }
}

void CFileTransfer::ReachLimit(CSimConnection& connection) {
    const std::string fields = "file-bytes=" + std::to_string(m_nLimitFileBytes) +
                               " stream-bytes=" + std::to_string(m_nStreamOffset);
    // The stall leaves m_bFinished false, so the transfer stays unfinished and quiet for as long
    // as the connection lives.
    if (m_bStallAtLimit) {
        m_bStalled = true;
        connection.LogEvent("stall", fields);
        return;
    }
    m_bFinished = true;
    connection.LogEvent("cut", fields);
    connection.CloseAfterSending("file-cut");
}

} // namespace vortiq::sim

/*
 * Receives a program file from the server session, either as one whole-file message or as pieces
 * gathered into one buffer, and writes it to the target path. RunDownload sends the request, makes
 * the downloader the session socket's message tracker and pumps the server until OnMessage moves
 * the state out of kRunning. Meanwhile OnMessageProgress passes partial whole-file answers to the
 * download tracker and refreshes the activity tick that the stall timeout reads. The constructor
 * registers the object as a sink, and the destructor clears the socket's tracker slot if it still
 * points here.
 */
#include "clients/FileDownloader.h"

#include "clients/SystemDownloadFile.h"
#include "local/KXServer.h"

#include <cstring>
#include <utility>

namespace vortiq {
namespace {

// Time without new bytes after which RunDownload gives up, measured with TicksSince from the last
// activity tick, so steady progress keeps a slow download alive.
constexpr uint32_t kStallTimeoutMs = 15000;
// How long an idle pump waits for traffic before the loop checks cancel, timeout and window events
// again.
constexpr uint32_t kIdleWaitMs = 25;

// Set by SetWindowMessagePump and called on each turn of the download loop; while it is null, no
// window pass runs.
WindowMessagePump g_pMessagePump = nullptr;

// Only these codes are watched by OnMessageProgress; pieces refresh the activity tick in TakePiece
// instead.
bool IsWholeFileCode(uint16_t code) {
    return code == kMsgViewerFile || code == kMsgViewerFileAlt || code == kMsgConfiguratorFile;
}

} // namespace

void SetWindowMessagePump(WindowMessagePump pump) {
    g_pMessagePump = pump;
}

// The activity tick starts at construction, and RunDownload touches it again after sending, so
// time spent before the send does not count.
CFileDownloader::CFileDownloader(CDownloadTracker* tracker, std::string targetPath)
    : m_strTargetPath(std::move(targetPath)), m_pTracker(tracker),
      m_nLastActivity(GetTickCount32()) {
    if (CKXServer* server = CKXServer::GetInstance()) {
        server->RegisterSink(this);
    }
}

CFileDownloader::~CFileDownloader() {
    // The session socket must not call a tracker that is gone.
    if (CKXServer* server = CKXServer::GetInstance()) {
        CKXSocket* socket = server->GetSessionSocket();
        // The slot is cleared only while it still names this object, so a tracker installed by
        // another download stays in place.
        if (socket && socket->GetMessageTracker() == this) {
            socket->SetMessageTracker(nullptr);
        }
    }
}

void CFileDownloader::OnMessageProgress(uint16_t code, uint16_t queryId, int32_t received,
                                        int32_t length) {
    if (!IsWholeFileCode(code)) {
        return;
    }
    if (m_pTracker) {
        // Bytes of the next message may already sit behind this one.
        m_pTracker->OnProgress(received < length ? received : length, length);
    }
    // Repeated callbacks at the same position leave the tick alone, so an answer that stops
    // arriving still times out. Example: two calls for query 7 that both report 4000 bytes touch
    // the tick once.
    if (code != m_nSeenCode || queryId != m_nSeenQueryId || received != m_nSeenReceived) {
        m_nSeenCode = code;
        m_nSeenQueryId = queryId;
        m_nSeenReceived = received;
        TouchActivity();
    }
}

void CFileDownloader::OnMessage(CKXMSG& message) {
    // Messages for other queries are ignored, and so is anything after the state has left
    // kRunning, so a late message cannot overwrite a finished or failed result.
    if (message.GetQueryId() != GetSinkId() || m_nState != kRunning) {
        return;
    }
    const uint16_t code = message.GetCode();
    if (IsWholeFileCode(code)) {
        TakeWholeFile(message);
    } else if (code == kMsgFilePiece) {
        TakePiece(message);
    } else {
        // Any other code for this query ends the download as failed.
        m_nState = kFailed;
    }
}

void CFileDownloader::TakeWholeFile(const CKXMSG& message) {
    const uint8_t* data = message.GetData();
    const auto length = static_cast<uint32_t>(message.GetLength());
    // The size comes from the System: it must name bytes that the message really holds.
    if (!data || message.GetLength() < static_cast<int32_t>(kWholeHeaderSize)) {
        m_nState = kFailed;
        return;
    }
    // Example: in a 1000-byte message the size word may be at most 996, giving bytes 4 to 999; a
    // word of 997 fails.
    const auto size = static_cast<int32_t>(ReadLE32(data));
    if (size <= 0 || static_cast<uint32_t>(size) > length - kWholeHeaderSize) {
        m_nState = kFailed;
        return;
    }
    m_nState =
        StoreProgramFile(m_strTargetPath, data + kWholeHeaderSize, static_cast<uint32_t>(size))
            ? kDone
            : kFailed;
}

void CFileDownloader::TakePiece(const CKXMSG& message) {
    // Each piece counts as activity, even one that then fails the checks.
    TouchActivity();
    const uint8_t* data = message.GetData();
    if (!data || message.GetLength() < static_cast<int32_t>(kPieceHeaderSize)) {
        m_nState = kFailed;
        m_pBuffer.reset();
        return;
    }
    const auto length = static_cast<uint32_t>(message.GetLength());
    const auto total = static_cast<int32_t>(ReadLE32(data));
    const auto pieceLength = static_cast<int32_t>(ReadLE32(data + 4));
    // Only the first piece's total sizes the buffer; the total read from later pieces is not
    // compared with it.
    if (!m_pBuffer) {
        if (total <= 0 || total > kMaxProgramSize) {
            m_nState = kFailed;
            return;
        }
        m_pBuffer = AllocateLargeBuffer(static_cast<size_t>(total));
        if (!m_pBuffer) {
            m_nState = kFailed;
            return;
        }
        m_nTotal = total;
    }
    // A piece must fit both the message it came in and the room left in the buffer.
    if (pieceLength < 0 || static_cast<uint32_t>(pieceLength) > length - kPieceHeaderSize ||
        pieceLength > m_nTotal - m_nReceived) {
        m_nState = kFailed;
        m_pBuffer.reset();
        return;
    }
    // The count reported is what was held before this piece.
    if (m_pTracker) {
        m_pTracker->OnProgress(m_nReceived, m_nTotal);
    }
    std::memcpy(m_pBuffer.get() + m_nReceived, data + kPieceHeaderSize,
                static_cast<size_t>(pieceLength));
    m_nReceived += pieceLength;
    // Example: a total of 10000 sent as 4000, 4000 and 2000 reaches 10000 on the third piece, and
    // only then is the file stored.
    if (m_nReceived < m_nTotal) {
        return;
    }
    m_nState = StoreProgramFile(m_strTargetPath, m_pBuffer.get(), static_cast<uint32_t>(m_nTotal))
                   ? kDone
                   : kFailed;
    // The buffer is freed whether storing succeeded or not.
    m_pBuffer.reset();
}

bool RunDownload(CFileDownloader& downloader, CKXMSG& request) {
    CKXServer* server = CKXServer::GetInstance();
    if (!server || !server->SendMessage(&request)) {
        return false;
    }
    CKXSocket* socket = server->GetSessionSocket();
    // From here the socket reports partial whole-file answers to OnMessageProgress.
    socket->SetMessageTracker(&downloader);
    downloader.TouchActivity();
    CDownloadTracker* tracker = downloader.GetTracker();
    while (downloader.GetState() == CFileDownloader::kRunning) {
        // A cancel leaves the loop with the state still kRunning, so the result is false.
        if (tracker && tracker->IsCancelled()) {
            break;
        }
        if (TicksSince(downloader.GetLastActivity()) > kStallTimeoutMs) {
            socket->SetMessageTracker(nullptr);
            return false;
        }
        // The pump's result picks failure, an idle wait or another turn.
        const int pumped = server->Pump(downloader.GetSinkId());
        if (pumped == CKXServer::kPumpFailed) {
            // On a failed pump the sink and the tracker slot are released before the session is
            // disconnected.
            server->UnregisterSink(&downloader);
            socket->SetMessageTracker(nullptr);
            server->DisconnectSession();
            return false;
        }
        if (pumped == CKXServer::kPumpIdle) {
            server->WaitForTraffic(kIdleWaitMs);
        }
        // Runs on every turn, idle or not, so a Cancel press can set the flag checked at the top
        // of the loop.
        if (g_pMessagePump) {
            g_pMessagePump();
        }
    }
    socket->SetMessageTracker(nullptr);
    return downloader.GetState() == CFileDownloader::kDone;
}

} // namespace vortiq

#pragma once

#include "core/DownloadTracker.h"
#include "core/KXMsg.h"
#include "core/MessageTracker.h"
#include "local/SocketSink.h"
#include "platform/LargeBuffer.h"
#include "platform/Tick.h"

#include <cstdint>
#include <string>

namespace vortiq {

// Receives a client program that the System sends over the server object's session,
// either whole in one answer (8131, 8132, 8149) or as a series of 8301 pieces gathered
// in one buffer of the announced size, and stores it at the target path. Progress goes
// to the download tracker. Registered with the router from construction to destruction.
class CFileDownloader : public CSocketSink, public CMessageTracker {
public:
    enum State : int32_t { kRunning = 0, kFailed = 1, kDone = 2 };

    // No program is this large: a total above it is refused before any memory is taken.
    static constexpr int32_t kMaxProgramSize = 128 * 1024 * 1024;
    // Whole-file answer: size word, then the bytes.
    static constexpr uint32_t kWholeHeaderSize = 4;
    // Piece: total size, piece length, then the bytes.
    static constexpr uint32_t kPieceHeaderSize = 8;

    CFileDownloader(CDownloadTracker* tracker, std::string targetPath);
    ~CFileDownloader() override;

    void OnMessage(CKXMSG& message) override;
    void OnMessageProgress(uint16_t code, uint16_t queryId, int32_t received,
                           int32_t length) override;

    int32_t GetState() const { return m_nState; }
    CDownloadTracker* GetTracker() const { return m_pTracker; }
    Tick GetLastActivity() const { return m_nLastActivity; }
    void TouchActivity() { m_nLastActivity = GetTickCount32(); }

private:
    void TakeWholeFile(const CKXMSG& message);
    void TakePiece(const CKXMSG& message);

    int32_t m_nState = kRunning;
    LargeBuffer m_pBuffer;
    int32_t m_nTotal = 0;
    int32_t m_nReceived = 0;
    std::string m_strTargetPath;
    CDownloadTracker* m_pTracker;
    Tick m_nLastActivity;
    // Where the whole-file answer under way stood at the last look: only bytes that
    // arrived since count as activity, so an answer that stops midway runs out of time.
    uint16_t m_nSeenCode = 0;
    uint16_t m_nSeenQueryId = 0;
    int32_t m_nSeenReceived = -1;
};

// Sends the request and pumps the session until the downloader is done or failed, the
// tracker cancels, nothing arrives for 15,000 ms or the session is lost (then it is
// disconnected). True when the program was stored.
bool RunDownload(CFileDownloader& downloader, CKXMSG& request);

// The windows' own event pass, which a download wait runs once per turn so that they
// stay responsive (and a Cancel press reaches the tracker). None by default.
using WindowMessagePump = void (*)();
void SetWindowMessagePump(WindowMessagePump pump);

} // namespace vortiq

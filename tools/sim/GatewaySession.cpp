/*
 * Plays a System's gateway on one connection: it checks the fixed opening line, then reads framed
 * requests and answers challenge, login, version and program-file requests as SimConfig says.
 * Answers go through Emit, which sends at once while m_queue is empty and otherwise queues behind
 * it; a file transfer sits in the same queue and is produced chunk by chunk in OnWritable, so
 * answers keep request order even behind a large file. A challenge is kept in m_challenge for the
 * next login only. Configured stray messages go out before the answer they belong to.
 */
#include "tools/sim/GatewaySession.h"

#include "tools/sim/SimCipher.h"

#include <cstring>
#include <openssl/crypto.h>

namespace vortiq::sim {

namespace {

constexpr uint16_t kLoginRejected = 13;
constexpr uint16_t kChallengeRequest = 14;
constexpr uint16_t kChallenge = 15;
constexpr uint16_t kLogin = 27;
constexpr uint16_t kLoginAccepted = 28;
constexpr uint16_t kVersionQuery = 8120;
constexpr uint16_t kVersionAnswer = 8121;
constexpr uint16_t kViewerRequest = 8130;
constexpr uint16_t kViewerAnswer = 8131;
constexpr uint16_t kAltViewerAnswer = 8132;
constexpr uint16_t kConfiguratorRequest = 8148;
constexpr uint16_t kConfiguratorAnswer = 8149;
constexpr uint16_t kAltViewerRequest = 8152;
constexpr uint16_t kConfiguratorQuery = 8246;
constexpr uint16_t kConfiguratorQueryAnswer = 8247;

// The login's first long must equal this; the program-request field lists reuse the same value.
constexpr uint32_t kLoginMagic = 344;
constexpr uint32_t kLoginBlockSize = 16;
constexpr uint32_t kLoginTail = 2;

// The login as the launcher builds it: the remote form, or the local form with the
// adapter address text and an empty text after it.
struct LoginRequest {
    bool wellFormed = false;
    bool localForm = false;
    uint32_t clientType = 0;
    std::string name;
    std::string adapter;
    std::vector<uint8_t> block;
};

// Reads magic, client type, name, block size, the 16-byte block and the tail; well-formed needs no
// short read, no trailing bytes and every fixed field at its expected value.
LoginRequest ParseLogin(const uint8_t* payload, size_t length) {
    CWireReader reader(payload, length);
    LoginRequest login;
    const uint32_t magic = reader.Long();
    login.clientType = reader.Long();
    login.name = reader.Text();
    const uint32_t blockSize = reader.Long();
    login.block = reader.Block(kLoginBlockSize);
    const uint32_t tail = reader.Long();
    std::string empty;
    // Only when the remote part parsed cleanly are further bytes read as the local form; extra
    // bytes that are not exactly two texts make Ok or AtEnd fail, and the login is malformed.
    if (reader.Ok() && !reader.AtEnd()) {
        login.localForm = true;
        login.adapter = reader.Text();
        empty = reader.Text();
    }
    login.wellFormed = reader.Ok() && reader.AtEnd() && magic == kLoginMagic &&
                       blockSize == kLoginBlockSize && tail == kLoginTail && empty.empty();
    return login;
}

struct FileRequestKind {
    uint16_t request;
    uint16_t answer;
    std::vector<uint32_t> fields;
};

// The program requests and the whole-file answer each gets. The alternate viewer request
// has no answer code of its own in the protocol's index; it gets the second viewer code.
const FileRequestKind* FindFileRequest(uint16_t code) {
    // Each entry lists the exact longs the request payload must hold; a code not listed gives
    // null.
    static const FileRequestKind kKinds[] = {
        {kViewerRequest, kViewerAnswer, {0, 2, kLoginMagic}},
        {kAltViewerRequest, kAltViewerAnswer, {0, 2, kLoginMagic}},
        {kConfiguratorRequest, kConfiguratorAnswer, {3, kLoginMagic}},
        {kConfiguratorQuery, kConfiguratorQueryAnswer, {3}},
    };
    for (const FileRequestKind& kind : kKinds) {
        if (kind.request == code) {
            return &kind;
        }
    }
    return nullptr;
}

// Example: for 8148 the payload must be exactly two longs, 3 then kLoginMagic; a missing, extra or
// different long fails.
bool HasFields(const uint8_t* payload, size_t length, const std::vector<uint32_t>& fields) {
    CWireReader reader(payload, length);
    for (const uint32_t field : fields) {
        if (reader.Long() != field) {
            return false;
        }
    }
    return reader.Ok() && reader.AtEnd();
}

} // namespace

void CGatewaySession::OnStart(CSimConnection& connection) {
    if (m_config.closeAfterSent) {
        connection.LimitSent(*m_config.closeAfterSent);
    }
    if (m_config.closeAfterReceived) {
        connection.LimitReceived(*m_config.closeAfterReceived);
    }
}

bool CGatewaySession::TakeOpeningLine(CSimConnection& connection) {
    if (connection.InputSize() < kOpeningLineSize) {
        return false;
    }
    // Exactly kOpeningLineSize bytes are compared; fewer buffered bytes wait for more input.
    const bool ok = std::memcmp(connection.InputData(), kOpeningLine, kOpeningLineSize) == 0;
    connection.LogEvent("opening", std::string("ok=") + (ok ? "1" : "0") + " hex=" +
                                       CSimLog::Hex(connection.InputData(), kOpeningLineSize));
    // The bytes are consumed even on a mismatch, after the log has shown them in hex.
    connection.Consume(kOpeningLineSize);
    if (!ok) {
        // A System drops a connection that does not start like a launcher's.
        connection.Close("bad-opening");
        return false;
    }
    m_bOpened = true;
    return true;
}

void CGatewaySession::OnInput(CSimConnection& connection) {
    // The same call goes on to frames right after the opening line, including ones that arrived in
    // the same read.
    if (!m_bOpened && !TakeOpeningLine(connection)) {
        return;
    }
    WireHeader header;
    // Each frame is handled before it is consumed, so payload points into the connection's buffer
    // only during Handle.
    while (const uint8_t* frame = connection.NextFrame(&header)) {
        const size_t total = kHeaderSize + header.length;
        connection.LogFrame("recv", frame, total);
        Handle(connection, header, frame + kHeaderSize);
        connection.Consume(total);
    }
}

void CGatewaySession::Handle(CSimConnection& connection, const WireHeader& header,
                             const uint8_t* payload) {
    // Requests of other codes are logged and left unanswered, as by a System that does not
    // know them.
    switch (header.code) {
    case kChallengeRequest:
        AnswerChallenge(connection, header);
        break;
    case kLogin:
        AnswerLogin(connection, header, payload);
        break;
    case kVersionQuery:
        AnswerVersion(connection, header);
        break;
    case kViewerRequest:
    case kAltViewerRequest:
    case kConfiguratorRequest:
    case kConfiguratorQuery:
        AnswerFileRequest(connection, header, payload);
        break;
    default:
        break;
    }
}

void CGatewaySession::Emit(CSimConnection& connection, std::vector<uint8_t> frame) {
    // Sending at once only while the queue is empty keeps order: once a transfer or an earlier
    // frame waits, later answers line up behind it.
    if (m_queue.empty()) {
        connection.SendFrame(frame);
        return;
    }
    m_queue.push_back(Outgoing{std::move(frame), nullptr});
}

bool CGatewaySession::WantsToWrite() const {
    if (m_queue.empty()) {
        return false;
    }
    const Outgoing& next = m_queue.front();
    // A plain frame always wants to write; a transfer only while CanProduce, so a stalled or
    // pausing transfer holds back everything queued behind it without asking for output.
    return !next.transfer || next.transfer->CanProduce();
}

void CGatewaySession::OnWritable(CSimConnection& connection) {
    if (m_queue.empty()) {
        return;
    }
    Outgoing& next = m_queue.front();
    if (!next.transfer) {
        const std::vector<uint8_t> frame = std::move(next.frame);
        m_queue.pop_front();
        connection.SendFrame(frame);
        return;
    }
    // The transfer stays at the front until finished, so frames queued behind it wait; while it
    // pauses, WakeAt asks for a call at its resume time.
    next.transfer->Produce(connection);
    if (next.transfer->IsFinished()) {
        m_queue.pop_front();
    } else if (const auto resume = next.transfer->ResumeAt()) {
        connection.WakeAt(*resume);
    }
}

void CGatewaySession::QueueStrays(CSimConnection& connection, const WireHeader& request) {
    // Each rule matching the request code adds one stray carrying the request's query id, so
    // several rules add several strays, in config order.
    for (const StrayRule& stray : m_config.strays) {
        if (stray.requestCode == request.code) {
            Emit(connection, CWireWriter(request.queryId, stray.strayCode).Frame());
        }
    }
}

void CGatewaySession::Answer(CSimConnection& connection, const WireHeader& request,
                             CWireWriter& answer) {
    QueueStrays(connection, request);
    Emit(connection, answer.Frame());
}

void CGatewaySession::AnswerChallenge(CSimConnection& connection, const WireHeader& header) {
    if (m_config.IsSilent(header.code)) {
        return;
    }
    // A fixed challenge replaces the random one, and a new challenge request overwrites any unused
    // earlier challenge.
    m_challenge = m_config.fixedChallenge ? *m_config.fixedChallenge
                                          : RandomChallenge(m_config.challengeLength);
    CWireWriter answer(header.queryId, kChallenge);
    answer.Text(*m_challenge);
    Answer(connection, header, answer);
}

void CGatewaySession::AnswerLogin(CSimConnection& connection, const WireHeader& header,
                                  const uint8_t* payload) {
    const LoginRequest login = ParseLogin(payload, header.length);
    bool accepted = false;
    std::string reason;
    // Accept and Reject decide before anything is checked; only the other modes look at the form,
    // the challenge and the block.
    if (m_config.loginMode == LoginMode::Accept) {
        accepted = true;
        reason = "accept-all";
    } else if (m_config.loginMode == LoginMode::Reject) {
        reason = "reject-all";
    } else if (!login.wellFormed) {
        reason = "malformed";
    } else if (!m_challenge) {
        reason = "no-challenge";
    } else {
        LoginBlock expected{};
        if (!ExpectedLoginBlock(m_config.password, *m_challenge, &expected)) {
            reason = "cipher-failed";
        } else if (CRYPTO_memcmp(expected.data(), login.block.data(), expected.size()) != 0) {
            reason = "wrong-answer";
        } else {
            accepted = true;
            reason = "match";
        }
    }
    // Each challenge answers one login only, as on a System.
    m_challenge.reset();

    // A silent login is still decided, logged and uses up the challenge, but sends nothing and
    // queues no strays.
    const bool silent = m_config.loginMode == LoginMode::Silent || m_config.IsSilent(kLogin);
    std::string fields = "name=" + CSimLog::Token(login.name) +
                         " type=" + std::to_string(login.clientType) +
                         " form=" + (login.localForm ? "local" : "remote");
    if (login.localForm) {
        fields += " adapter=" + CSimLog::Token(login.adapter);
    }
    fields += std::string(" result=") +
              (silent     ? "silent"
               : accepted ? "accepted"
                          : "rejected") +
              " reason=" + reason;
    connection.LogEvent("login", fields);
    if (silent) {
        return;
    }
    // 28 on success and 13 on rejection, both without payload fields.
    CWireWriter answer(header.queryId, accepted ? kLoginAccepted : kLoginRejected);
    Answer(connection, header, answer);
}

void CGatewaySession::AnswerVersion(CSimConnection& connection, const WireHeader& header) {
    if (m_config.IsSilent(header.code)) {
        return;
    }
    CWireWriter answer(header.queryId, kVersionAnswer);
    answer.Text(m_config.versionText);
    // The version number is appended only when configured; otherwise the answer holds the text
    // alone.
    if (m_config.versionNumber) {
        answer.Long(static_cast<uint32_t>(*m_config.versionNumber));
    }
    Answer(connection, header, answer);
}

void CGatewaySession::AnswerFileRequest(CSimConnection& connection, const WireHeader& header,
                                        const uint8_t* payload) {
    // Never null here, because Handle routes only the four codes that the table holds.
    const FileRequestKind* kind = FindFileRequest(header.code);
    const bool ok = HasFields(payload, header.length, kind->fields);
    const std::string request = "code=" + std::to_string(header.code) +
                                " qid=" + std::to_string(header.queryId) +
                                " ok=" + (ok ? "1" : "0");
    // A malformed request gets no answer, so the launcher's fault shows as a failed
    // download and not as a success the test might not look behind.
    const char* refusal = !ok                              ? "malformed"
                          : m_config.IsSilent(header.code) ? "silent"
                          : !m_config.fileData             ? "no-file"
                                                           : nullptr;
    if (refusal) {
        connection.LogEvent("file-request", request + " answer=none reason=" + refusal);
        return;
    }
    FileAnswer answer;
    answer.queryId = header.queryId;
    // A configured answer code overrides the table's; in piece mode the messages go as 8301
    // whatever this holds.
    answer.code = m_config.fileAnswerCode.value_or(kind->answer);
    answer.pieceSize = m_config.pieceSize;
    // A 1000-byte file announces 1000 unless fileAnnounce sets another value, which the transfer
    // then writes as is.
    answer.announcedSize =
        m_config.fileAnnounce.value_or(static_cast<uint32_t>(m_config.fileData->size()));
    answer.pieceAnnounce = m_config.pieceAnnounce;
    answer.stallAfter = m_config.fileStallAfter;
    answer.cutAfter = m_config.fileCutAfter;
    answer.pieceIntervalMs = m_config.pieceIntervalMs;
    // The transfer keeps its own reference to the file data, so the bytes stay alive while it is
    // queued.
    auto transfer = std::make_unique<CFileTransfer>(m_config.fileData, answer);
    connection.LogEvent(
        "file-request",
        request + " answer=" +
            std::to_string(answer.pieceSize ? CFileTransfer::kPieceCode : answer.code) +
            " size=" + std::to_string(m_config.fileData->size()) +
            " messages=" + std::to_string(transfer->FrameCount()));
    // Strays go through Emit before the transfer is queued, so they reach the peer ahead of the
    // file's first byte.
    QueueStrays(connection, header);
    m_queue.push_back(Outgoing{{}, std::move(transfer)});
}

} // namespace vortiq::sim

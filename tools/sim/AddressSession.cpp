/*
 * Simulates the address service over HTTP/1.0 for one connection. OnInput buffers until the blank
 * line that ends the header. TakeHeader then parses the request line and Content-Length into
 * m_request, and once the body has fully arrived TakeRequest checks and logs the request and hands
 * over to Respond. Respond answers according to the configured mode: 400, silence, close, or a
 * templated reply, optionally split so that OnTimer sends the body later. m_bAnswered becomes true
 * only once, after which every further byte is only logged and dropped.
 */
#include "tools/sim/AddressSession.h"

#include "tools/sim/SimCipher.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

namespace vortiq::sim {

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kBadRequest = "HTTP/1.0 400 Bad Request\r\n\r\n";

// Compares after tolower on each byte, so header names match in any case: "content-length" equals
// "Content-Length".
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips only spaces and tabs at both ends; any other whitespace stays and makes from_chars reject
// the value.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

void ReplaceAll(std::string* text, std::string_view from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains from is not
    // expanded again: replacing "a" with "aa" in "a" gives "aa".
    for (size_t at = 0; (at = text->find(from, at)) != std::string::npos; at += to.size()) {
        text->replace(at, from.size(), to);
    }
}

// Logs and queues the 400, then closes only once the queued bytes have been sent.
void SendBadRequest(CSimConnection& connection) {
    connection.LogRaw("send", reinterpret_cast<const uint8_t*>(kBadRequest.data()),
                      kBadRequest.size());
    connection.Send(std::vector<uint8_t>(kBadRequest.begin(), kBadRequest.end()));
    connection.CloseAfterSending("bad-request");
}

} // namespace

void CAddressSession::OnInput(CSimConnection& connection) {
    if (m_bAnswered) {
        // Silent mode, or bytes after the request: shown, never answered.
        if (connection.InputSize() > 0) {
            connection.LogRaw("ignored", connection.InputData(), connection.InputSize());
            connection.Consume(connection.InputSize());
        }
        return;
    }
    // The header is parsed once; later calls reuse m_request and only wait for the rest of the
    // body.
    if (!m_request && !TakeHeader(connection)) {
        return;
    }
    // Without Content-Length the body is empty. For example, headerSize 40 and Content-Length 5
    // need 45 buffered bytes before TakeRequest runs.
    if (connection.InputSize() >= m_request->headerSize + m_request->contentLength.value_or(0)) {
        TakeRequest(connection);
    }
}

bool CAddressSession::TakeHeader(CSimConnection& connection) {
    const std::string_view input(reinterpret_cast<const char*>(connection.InputData()),
                                 connection.InputSize());
    const size_t end = input.find(kHeaderEnd);
    if (end == std::string_view::npos) {
        // Only an unfinished header counts against kMaxHeader; once the blank line is in the
        // buffer, the header is accepted whatever its size.
        if (input.size() > kMaxHeader) {
            connection.LogEvent("oversize", "len=" + std::to_string(input.size()));
            connection.Close("header-too-long");
        }
        return false;
    }
    Request request;
    request.headerSize = end + kHeaderEnd.size();
    // Keeping the CRLF of the last header line makes every line end with CRLF, so the find in the
    // loop always succeeds: "GET / HTTP/1.0\r\n\r\n" gives end 14 and lines "GET / HTTP/1.0\r\n".
    std::string_view lines = input.substr(0, end + 2);
    const size_t lineEnd = lines.find("\r\n");
    const std::string_view first = lines.substr(0, lineEnd);
    const size_t space1 = first.find(' ');
    // Fewer than two spaces leave method, path and version empty, which TakeRequest treats as not
    // well formed; a third space stays inside version.
    const size_t space2 = space1 == std::string_view::npos ? space1 : first.find(' ', space1 + 1);
    if (space2 != std::string_view::npos) {
        request.method = std::string(first.substr(0, space1));
        request.path = std::string(first.substr(space1 + 1, space2 - space1 - 1));
        request.version = std::string(first.substr(space2 + 1));
    }
    lines.remove_prefix(lineEnd + 2);
    while (!lines.empty()) {
        const size_t next = lines.find("\r\n");
        const std::string_view line = lines.substr(0, next);
        lines.remove_prefix(next + 2);
        const size_t colon = line.find(':');
        // Every other header is skipped; if Content-Length appears more than once, the last valid
        // value wins.
        if (colon == std::string_view::npos ||
            !SameIgnoringCase(line.substr(0, colon), "Content-Length")) {
            continue;
        }
        const std::string_view value = Trim(line.substr(colon + 1));
        size_t length = 0;
        const auto [stop, failure] =
            std::from_chars(value.data(), value.data() + value.size(), length);
        // from_chars takes no sign or blanks, so "+5", "5 5" or an empty value fail, as does
        // anything above kMaxBody. Such a request gets 400 at once: all buffered input is dropped
        // and m_bAnswered is set, so later bytes are only logged.
        if (value.empty() || failure != std::errc() || stop != value.data() + value.size() ||
            length > kMaxBody) {
            connection.LogRaw("recv", connection.InputData(), request.headerSize);
            connection.LogEvent("bad-length", "value=" + CSimLog::Token(std::string(value)));
            connection.Consume(connection.InputSize());
            m_bAnswered = true;
            SendBadRequest(connection);
            return false;
        }
        request.contentLength = length;
    }
    m_request = request;
    return true;
}

void CAddressSession::TakeRequest(CSimConnection& connection) {
    const Request& request = *m_request;
    const size_t total = request.headerSize + request.contentLength.value_or(0);
    connection.LogRaw("recv", connection.InputData(), total);
    // The body is copied out before the request bytes are consumed.
    const std::string body(reinterpret_cast<const char*>(connection.InputData()) +
                               request.headerSize,
                           total - request.headerSize);
    connection.Consume(total);
    // All four checks must hold; otherwise name stays empty and Respond sends 400.
    const bool wellFormed = request.method == "POST" && request.path == kPath &&
                            request.version == "HTTP/1.0" && body.starts_with(kBodyPrefix);
    // sizeof on the prefix array counts its terminating zero, hence the - 1; for a five-character
    // prefix, name is the body from index 5 on.
    const std::string name = wellFormed ? body.substr(sizeof kBodyPrefix - 1) : std::string();
    connection.LogEvent(
        "request", "method=" + CSimLog::Token(request.method) +
                       " path=" + CSimLog::Token(request.path) +
                       " version=" + CSimLog::Token(request.version) + " content-length=" +
                       (request.contentLength ? std::to_string(*request.contentLength) : "none") +
                       " body=" + CSimLog::Token(body) + " name=" + CSimLog::Token(name) +
                       " ok=" + (wellFormed ? "1" : "0"));
    // Set before Respond and the OnInput call below, so that call goes straight to the ignored
    // branch instead of parsing the leftovers as a new request.
    m_bAnswered = true;
    Respond(connection, wellFormed, name);
    // Whatever came after the request is shown, not answered.
    OnInput(connection);
}

std::string CAddressSession::Body(const std::string& name) const {
    std::string body = m_config.addressBody;
    // Placeholders are filled in this order, each over the result of the one before; a missing
    // address becomes an empty string and a missing port becomes 0.
    ReplaceAll(&body, "{name}", name);
    ReplaceAll(&body, "{address}", m_config.foundAddress.value_or(""));
    ReplaceAll(&body, "{port}", std::to_string(m_config.foundPort.value_or(0)));
    // The check skips the challenge when the template has no placeholder; RandomChallenge is still
    // called when a fixed challenge is set, because value_or takes its argument as an evaluated
    // value, and all placeholders get the same text.
    if (body.find("{challenge}") != std::string::npos) {
        ReplaceAll(&body, "{challenge}",
                   m_config.fixedChallenge.value_or(RandomChallenge(m_config.challengeLength)));
    }
    return body;
}

std::string CAddressSession::Head(size_t bodySize) const {
    std::string head = m_config.addressStatus + "\r\nContent-Type: text/plain\r\n";
    if (m_config.addressContentLength) {
        // The announced length can be set apart from the real body size, and it falls back to
        // bodySize; with addressContentLength off, no Content-Length line is sent.
        head += "Content-Length: " +
                std::to_string(m_config.addressContentLengthValue.value_or(bodySize)) + "\r\n";
    }
    for (const std::string& header : m_config.addressHeaders) {
        head += header + "\r\n";
    }
    // Adds addressPad letters; for example, 3 gives "X-Padding: xxx".
    if (m_config.addressPad > 0) {
        head += "X-Padding: " + std::string(m_config.addressPad, 'x') + "\r\n";
    }
    // The extra CRLF forms the blank line that ends the header.
    return head + "\r\n";
}

void CAddressSession::Respond(CSimConnection& connection, bool wellFormed,
                              const std::string& name) {
    // A malformed request gets 400 whatever addressMode says.
    if (!wellFormed) {
        SendBadRequest(connection);
        return;
    }
    switch (m_config.addressMode) {
    // Nothing is sent and the connection stays open; since m_bAnswered is already set, later input
    // is only logged.
    case AddressMode::Silent:
        connection.LogEvent("silent");
        return;
    case AddressMode::Close:
        connection.Close("address-close");
        return;
    case AddressMode::Answer:
        break;
    }
    const std::string body = Body(name);
    std::string head = Head(body.size());
    // Only the head goes out now; the body waits in m_strPendingBody for OnTimer, and the
    // connection stays open meanwhile.
    if (m_config.addressBodyDelayMs) {
        // Headers and body in separate segments, with a pause the launcher has to sit out.
        connection.LogRaw("send", reinterpret_cast<const uint8_t*>(head.data()), head.size());
        connection.Send(std::vector<uint8_t>(head.begin(), head.end()));
        m_strPendingBody = body;
        connection.WakeAt(NowMs() + *m_config.addressBodyDelayMs);
        return;
    }
    head += body;
    connection.LogRaw("send", reinterpret_cast<const uint8_t*>(head.data()), head.size());
    connection.Send(std::vector<uint8_t>(head.begin(), head.end()));
    connection.CloseAfterSending("answered");
}

// Runs on the wake set by Respond, after the head has already gone out; it sends the stored body
// as a second write and closes once that has been sent.
void CAddressSession::OnTimer(CSimConnection& connection) {
    connection.LogRaw("send", reinterpret_cast<const uint8_t*>(m_strPendingBody.data()),
                      m_strPendingBody.size());
    connection.Send(std::vector<uint8_t>(m_strPendingBody.begin(), m_strPendingBody.end()));
    connection.CloseAfterSending("answered");
}

} // namespace vortiq::sim

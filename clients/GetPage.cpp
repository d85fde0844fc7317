/*
 * Fetches an HTTP response over an IPv4 stream socket and follows permanent redirects. GetPage
 * resolves the host text to an address and port; RequestPage connects once and lets ReceivePage
 * send the request and read until the response is complete, the peer closes or the time limit
 * passes, trying up to kAttemptsPerConnection times on that same socket when nothing usable or a
 * 408 comes back. A 301 becomes a fresh request from BuildRedirectRequest, passed to FollowPage
 * with one redirect fewer left. Completion is judged by CHTMLPage from Content-Length, the chunked
 * ending or a 404 marker.
 */
#include "clients/GetPage.h"

#include "local/AddressHelpers.h"
#include "platform/SocketError.h"
#include "platform/Sockets.h"
#include "platform/Tick.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace vortiq {
namespace {

// These status texts are matched anywhere in the received text through Contains, not only on the
// status line.
constexpr std::string_view kTimeoutStatus = "408 Request Time-out";
constexpr std::string_view kMovedStatus = "301 Moved Permanently";
constexpr std::string_view kNotFoundStatus = "404 Not Found";

// Zero is refused, so a port that reads as 0, including non-digit text, never becomes the port
// used.
bool IsPortNumber(int32_t value) {
    return value > 0 && value <= 0xFFFF;
}

enum class Outcome {
    kPage,    // a response (complete or not) was received
    kNothing, // nothing usable: the caller may try again on the same connection
    kAbandon, // the response broke the memory bound: the fetch ends
};

// Whether the response now in the page is complete, by its Content-Length when it has one.
bool TestCompletion(CHTMLPage& page, int32_t justReceived) {
    // Once Content-Length can be read, the buffer is reserved for the body plus header room;
    // Reserve does nothing when the capacity already suffices, so calling it after every read is
    // cheap.
    const int32_t contentLength = page.GetContentLength();
    if (contentLength >= 0) {
        // A length too large for the memory bound skips the reservation, but completion is still
        // judged by that length.
        if (contentLength <= CHTMLPage::kMaxResponseBytes - kPresizeHeaderRoom) {
            page.Reserve(contentLength + kPresizeHeaderRoom);
        }
        return page.HasFullBody(contentLength);
    }
    // Without a readable Content-Length, the page itself looks for a 404, the chunked ending or
    // the other form of the length header.
    return page.IsComplete(justReceived);
}

Outcome ReceivePage(SocketHandle s, const std::string& request,
                    std::unique_ptr<CHTMLPage>* result) {
    // A short or failed send counts as no answer, so RequestPage may try the whole request again.
    const long sent = SockSend(s, request.data(), request.size());
    if (sent < 0 || static_cast<size_t>(sent) != request.size()) {
        return Outcome::kNothing;
    }
    auto page = std::make_unique<CHTMLPage>();
    SockSetNonBlocking(s, true);
    // The limit runs from the send over the whole response, not from the last byte received.
    const Tick start = GetTickCount32();
    bool complete = false;
    char chunk[kReceiveChunk];
    for (;;) {
        if (complete) {
            *result = std::move(page);
            return Outcome::kPage;
        }
        if (TicksSince(start) >= kResponseTimeLimitMs) {
            // A response that stopped half-way is the caller's to judge; silence is not.
            if (page->GetLength() == 0) {
                return Outcome::kNothing;
            }
            page->SetCutShort();
            *result = std::move(page);
            return Outcome::kPage;
        }
        uint32_t waiting = 0;
        // A failing query for pending bytes is treated as no answer.
        if (!SockPendingBytes(s, &waiting)) {
            return Outcome::kNothing;
        }
        if (waiting == 0) {
            // Reading one byte tells a closed connection from a quiet one.
            const long n = SockReceive(s, chunk, 1);
            if (n == 1) {
                if (!page->Append(chunk, 1)) {
                    return Outcome::kAbandon;
                }
                // The last byte of a response may arrive just here.
                complete = TestCompletion(*page, 1);
            } else if (n == 0) {
                if (page->GetLength() == 0) {
                    return Outcome::kNothing;
                }
                // A close after some bytes ends the response as received, with no cut-short mark.
                complete = true;
            }
            if (!complete) {
                // Pausing only while incomplete means a response that just ended costs no extra
                // wait.
                SockWaitReadable(s, kIdlePauseMs);
            }
            continue;
        }
        // At most one chunk is read per turn; a larger backlog drains over the following turns.
        const long n = SockReceive(s, chunk, std::min<uint32_t>(waiting, kReceiveChunk));
        // The peer closed: whatever was gathered is returned as the page.
        if (n == 0) {
            *result = std::move(page);
            return Outcome::kPage;
        }
        if (n < 0) {
            // Would-block is retried after a pause; any other error ends this attempt with
            // nothing.
            if (GetLastSocketError() == kWsaWouldBlock) {
                SockWaitReadable(s, kWouldBlockPauseMs);
                continue;
            }
            return Outcome::kNothing;
        }
        // Append fails past the memory bound or when the buffer cannot grow, and either ends the
        // whole fetch instead of retrying.
        if (!page->Append(chunk, static_cast<int32_t>(n))) {
            return Outcome::kAbandon;
        }
        complete = TestCompletion(*page, static_cast<int32_t>(n));
    }
}

// Declared ahead because RequestPage and FollowPage call each other when following redirects.
std::unique_ptr<CHTMLPage> RequestPage(uint32_t address, uint16_t port, const std::string& request,
                                       int redirectsLeft);

std::unique_ptr<CHTMLPage> FollowPage(const std::string& host, const std::string& request,
                                      uint16_t port, int redirectsLeft) {
    uint32_t address = 0;
    uint16_t resolvedPort = 0;
    // Resolution may replace the port with one written in the host text.
    if (!ResolveHostAddress(host, port, &address, &resolvedPort)) {
        return nullptr;
    }
    return RequestPage(address, resolvedPort, request, redirectsLeft);
}

std::unique_ptr<CHTMLPage> RequestPage(uint32_t address, uint16_t port, const std::string& request,
                                       int redirectsLeft) {
    const SocketHandle s = SockCreateStream();
    if (s == kInvalidSocket) {
        return nullptr;
    }
    if (!SockConnect(s, address, port)) {
        SockClose(s);
        return nullptr;
    }
    std::unique_ptr<CHTMLPage> page;
    // All attempts reuse one connection; an empty outcome or a 408 tries again, and any other page
    // ends the loop. After the last attempt, even a 408 page goes on to the checks below.
    for (int attempt = 0; attempt < kAttemptsPerConnection; ++attempt) {
        page.reset();
        if (ReceivePage(s, request, &page) == Outcome::kAbandon) {
            SockClose(s);
            return nullptr;
        }
        if (page && !page->Contains(kTimeoutStatus)) {
            break;
        }
    }
    SockClose(s);
    if (!page) {
        return nullptr;
    }
    if (page->Contains(kMovedStatus)) {
        std::optional<RedirectRequest> redirect = BuildRedirectRequest(*page);
        if (!redirect) {
            // A 301 without a usable Location is handed back as it is.
            return page;
        }
        if (redirectsLeft <= 0) {
            // With no redirects left the result is null, not the last 301 page.
            return nullptr;
        }
        // The page is released before the next fetch, so two responses are not held at once.
        page.reset();
        return FollowPage(redirect->host, redirect->request, kHttpPort, redirectsLeft - 1);
    }
    if (page->Contains(kNotFoundStatus)) {
        return nullptr;
    }
    return page;
}

} // namespace

// Tries three readings in turn: a numeric address, with a port when a colon follows the quad; the
// whole text as a name; then the text before a trailing colon as a name with the digits after it
// as port.
bool ResolveHostAddress(const std::string& host, uint16_t port, uint32_t* addressNetOrder,
                        uint16_t* resolvedPort) {
    if (IsNumericAddress(host)) {
        const size_t colon = host.rfind(':');
        const bool withPort = colon != std::string::npos && colon >= 7;
        uint8_t octets[4] = {};
        int32_t explicitPort = port;
        if (ParseAddress(host, "", &octets[0], &octets[1], &octets[2], &octets[3],
                         withPort ? &explicitPort : nullptr) &&
            IsPortNumber(explicitPort)) {
            std::memcpy(addressNetOrder, octets, sizeof octets);
            *resolvedPort = static_cast<uint16_t>(explicitPort);
            return true;
        }
    }
    // A text that resolves as a name keeps the caller's port.
    if (SockResolveHost(host, addressNetOrder)) {
        *resolvedPort = port;
        return true;
    }
    const size_t colon = host.rfind(':');
    if (colon == std::string::npos || colon < 6) {
        return false;
    }
    // Example: "host.net:8080" resolves "host.net" with port 8080; "host.net:x" reads 0 and fails.
    const int32_t explicitPort = ReadDecimalText(host.c_str() + colon + 1);
    if (!IsPortNumber(explicitPort) || !SockResolveHost(host.substr(0, colon), addressNetOrder)) {
        return false;
    }
    *resolvedPort = static_cast<uint16_t>(explicitPort);
    return true;
}

std::optional<RedirectRequest> BuildRedirectRequest(const CHTMLPage& page) {
    // The view ends at the first zero byte of the buffer.
    const std::string_view text(page.GetBuffer());
    constexpr std::string_view kLocation = "Location: ";
    std::string_view url;
    const size_t location = text.find(kLocation);
    if (location != std::string_view::npos) {
        const size_t from = location + kLocation.size();
        const size_t end = text.find("\r\n", from);
        // A Location header with no CRLF after it counts as absent.
        if (end != std::string_view::npos) {
            url = text.substr(from, end - from);
        }
    }
    if (url.empty()) {
        return std::nullopt;
    }
    // The text before "//" is skipped and not checked.
    const size_t slashes = url.find("//");
    const size_t hostStart = slashes == std::string_view::npos ? 0 : slashes + 2;
    const size_t slash = url.find('/', hostStart);
    const std::string_view host = url.substr(
        hostStart, slash == std::string_view::npos ? std::string_view::npos : slash - hostStart);
    // A Location that names only a host asks for the server's root.
    const std::string_view path = slash == std::string_view::npos ? "/" : url.substr(slash);
    if (host.empty()) {
        return std::nullopt;
    }
    RedirectRequest redirect;
    redirect.host = std::string(host);
    // The new request is always an HTTP/1.0 GET for the redirect's path, whatever the first
    // request's method or headers were.
    redirect.request = "GET " + std::string(path) +
                       " HTTP/1.0\r\nAccept: */*\r\nContent-Type: "
                       "application/x-www-form-urlencoded\r\nUser-Agent: Mozilla/4.0 "
                       "(compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.0.3705)\r\nHost: " +
                       redirect.host + "\r\nConnection: Keep-Alive\r\n\r\n";
    return redirect;
}

std::unique_ptr<CHTMLPage> GetPage(const std::string& host, const std::string& request,
                                   uint16_t port) {
    // Starts with the full redirect allowance.
    return FollowPage(host, request, port, kMaxRedirects);
}

} // namespace vortiq

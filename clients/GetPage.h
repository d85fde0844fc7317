#pragma once

#include "clients/HttpPage.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vortiq {

constexpr uint16_t kHttpPort = 80;
constexpr int32_t kReceiveChunk = 15000;
constexpr uint32_t kResponseTimeLimitMs = 60000;
constexpr int kAttemptsPerConnection = 3;
constexpr int kIdlePauseMs = 10;
constexpr int kWouldBlockPauseMs = 500;
// A known Content-Length sizes the buffer once for the whole response plus this room for
// the headers, so a large body is never copied to a bigger buffer. The response's memory
// bound (CHTMLPage::kMaxResponseBytes) caps what an announced length can reserve.
constexpr int32_t kPresizeHeaderRoom = 5000;
// Permanent redirects followed in a row before the fetch gives up, so a server cannot
// keep the launcher busy with a loop of them.
constexpr int kMaxRedirects = 10;

// Sends `request` (a complete HTTP/1.0 request, empty line included) to the host and
// returns the whole response: status line, headers and body. A port inside the host text
// overrides `port`. Retries a connection that answers nothing or "408 Request Time-out",
// follows "301 Moved Permanently". None when the host cannot be resolved or reached, the
// request cannot be sent, the socket fails, nothing arrives in time, the response
// outgrows CHTMLPage::kMaxResponseBytes, redirects exceed kMaxRedirects, or the server
// answers "404 Not Found". Blocks the calling thread.
std::unique_ptr<CHTMLPage> GetPage(const std::string& host, const std::string& request,
                                   uint16_t port);

// The IPv4 address (network order) and port that a host text names: a dotted quad with
// or without ":port", or a host name, with or without ":port". `port` is used when the
// text carries none.
bool ResolveHostAddress(const std::string& host, uint16_t port, uint32_t* addressNetOrder,
                        uint16_t* resolvedPort);

struct RedirectRequest {
    std::string host;
    std::string request;
};

// The request that follows the Location of a redirect response; none when the response
// names no host to go to.
std::optional<RedirectRequest> BuildRedirectRequest(const CHTMLPage& page);

} // namespace vortiq

#pragma once

#include "tools/sim/SimConfig.h"
#include "tools/sim/SimConnection.h"

#include <optional>
#include <string>

namespace vortiq::sim {

// The maker's address server: one HTTP/1.0 POST to /cgi-bin/getaddr.pl with the body
// "USERNAME=<System name>", answered with a configurable response whose body is the
// answer line, then the connection closes as an HTTP/1.0 server's does.
class CAddressSession : public CSimSession {
public:
    static constexpr size_t kMaxHeader = 8192;
    static constexpr size_t kMaxBody = 65536;
    static constexpr char kPath[] = "/cgi-bin/getaddr.pl";
    static constexpr char kBodyPrefix[] = "USERNAME=";

    explicit CAddressSession(const SimConfig& config) : m_config(config) {}

    const char* Role() const override { return "address"; }
    void OnInput(CSimConnection& connection) override;
    void OnTimer(CSimConnection& connection) override;

private:
    struct Request {
        std::string method;
        std::string path;
        std::string version;
        std::optional<size_t> contentLength;
        size_t headerSize = 0; // through the empty line
    };

    // False while the header block is incomplete; closes the connection when it is bad.
    bool TakeHeader(CSimConnection& connection);
    void TakeRequest(CSimConnection& connection);
    void Respond(CSimConnection& connection, bool wellFormed, const std::string& name);
    std::string Body(const std::string& name) const;
    std::string Head(size_t bodySize) const;

    const SimConfig& m_config;
    std::optional<Request> m_request;
    bool m_bAnswered = false;
    std::string m_strPendingBody;
};

} // namespace vortiq::sim

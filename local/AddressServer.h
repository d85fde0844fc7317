#pragma once

#include "core/StatusSink.h"
#include "platform/Sockets.h"

#include <cstdint>
#include <string>

namespace vortiq {

// The maker's address server: one HTTP/1.0 POST that tells where a System named by the
// user can be reached, with a challenge. Every step reports a status line to the sink,
// whose CanContinue can end the wait.

constexpr uint32_t kAddressServerWaitMs = 30000;
constexpr uint32_t kAddressResponseSize = 2000;
constexpr uint32_t kAddressPollMs = 10;
constexpr char kAddressServerPath[] = "/cgi-bin/getaddr.pl";

// A blocking TCP connection to the first address of hostName; invalid (nothing left
// open) when the name cannot be resolved or the connect fails.
SocketHandle ConnectToHost(const std::string& hostName, uint16_t port);
// The same to the address server host of the endpoint settings.
SocketHandle ConnectToAddressHost(uint16_t port);

// One send of the whole text; true when every byte went out.
bool SendText(SocketHandle s, const std::string& text);

// The address request for systemName and its answer on a connected socket. True with the
// answer's address, port and challenge texts when the System was found and its public
// port is open; the challenge is empty when the answer's first field exceeds 1000.
bool QueryAddressServer(SocketHandle s, const std::string& systemName, std::string* address,
                        std::string* port, std::string* challenge, CStatusSink& sink);

// The whole address server exchange: connect, ask, close. True when the System was
// found; then systemAddress holds its public address and port, challenge the text given
// with it.
bool LookupAddress(CStatusSink& sink, const std::string& systemName, SocketAddressIn* systemAddress,
                   std::string* challenge);

} // namespace vortiq

#pragma once

#include "tools/sample-client/ClientOptions.h"

#include <cstdio>
#include <string>

namespace vortiq::sample {

// How long the client waits for the launcher at each step before it gives up.
constexpr int kLauncherWaitMs = 10000;

// The connection the launcher handed over, as a descriptor of this process, left in the
// mode the launcher had it in. For "/SOCKET:" the inherited descriptor, once it is seen
// to be a stream socket. For "/SOCKFILE:" the client connects to the file, writes
// "CONNECTED" to out, reads the protocol record with the socket attached, writes
// "RECORD <bytes>" and closes its end. -1 with the reason in error on any failure.
int TakeConnection(const ClientOptions& options, std::FILE* out, std::string* error);

} // namespace vortiq::sample

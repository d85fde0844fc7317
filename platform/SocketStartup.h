#pragma once

namespace vortiq {

// Readies the socket layer for the program: true when a socket can be created now. There
// is nothing to load on this platform, but a process that cannot make sockets (no
// descriptors left, no IPv4 in the kernel) is told at start-up rather than at its first
// connection.
bool SockStartup();

} // namespace vortiq

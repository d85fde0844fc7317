#pragma once

#include <string>

namespace vortiq {

// The private folder for this user's lock files and hand-over sockets:
// $XDG_RUNTIME_DIR/vortiq, else /tmp/vortiq-<uid>. Created with mode 0700 when missing.
// Empty when it is not a directory owned by this user with no access for others, so
// nothing is ever placed where another user could reach or replace it.
std::string GetRuntimeDir();

} // namespace vortiq

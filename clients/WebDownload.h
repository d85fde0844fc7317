#pragma once

#include <cstdint>
#include <string>

namespace vortiq {

// Which client program a launch wants.
enum ClientKind : int {
    kClientViewer = 0,
    kClientConfigurator = 1,
};

// An answer with a smaller body is an error page, not a client program.
constexpr int32_t kMinProgramBytes = 500000;

// The file name of the client program on the download server.
const char* WebClientFileName(int kind, bool altViewer);

// The request for one client program, with the Referer and Host values in force
// (GetEndpoints()).
std::string ComposeWebDownloadRequest(int kind, const std::string& versionFolderName,
                                      bool altViewer);

// Fetches the client program of the version folder from the download host and puts it at
// targetPath, executable. True only when the whole program arrived and now stands there;
// on every failure the target path is left as it was.
bool DownloadClientFromWeb(int kind, const std::string& versionFolderName,
                           const std::string& targetPath, bool altViewer);

} // namespace vortiq

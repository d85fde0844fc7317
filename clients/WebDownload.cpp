#include "clients/WebDownload.h"

#include "clients/GetPage.h"
#include "core/Endpoints.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vortiq {
namespace {

constexpr mode_t kProgramMode = 0755;

// The folder name comes from the version text a System reports. It goes into the request
// line, so only the characters a version folder is made of may pass: anything else could
// end the line early, add headers or climb out of /downloads/.
bool IsPlainFolderName(const std::string& name) {
    if (name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                           (c >= 'a' && c <= 'z') || c == '_' || c == '.' || c == '-';
        if (!plain) {
            return false;
        }
    }
    return true;
}

bool WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Writes the program beside its final place under a private name and renames it into
// place only once every byte is on disk, so the launch can never find and start half a
// program, and a failure leaves whatever stood at the path before.
bool WriteProgramFile(const std::string& targetPath, const char* data, size_t length) {
    const size_t slash = targetPath.rfind('/');
    const std::string name = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    if (name.empty()) {
        return false;
    }
    const std::string folder = slash == std::string::npos ? "." : targetPath.substr(0, slash + 1);
    std::string temporary = folder + (slash == std::string::npos ? "/." : ".") + name + ".XXXXXX";
    std::vector<char> pathBuffer(temporary.begin(), temporary.end());
    pathBuffer.push_back('\0');
    const int fd = ::mkostemp(pathBuffer.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    temporary = pathBuffer.data();
    bool written = WriteAll(fd, data, length) && ::fchmod(fd, kProgramMode) == 0;
    written = (::close(fd) == 0) && written;
    if (!written || ::rename(temporary.c_str(), targetPath.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

const char* WebClientFileName(int kind, bool altViewer) {
    if (kind == kClientConfigurator) {
        return "KXCONFIG.EXE";
    }
    return altViewer ? "VERIR.EXE" : "LUMIPANEL.EXE";
}

std::string ComposeWebDownloadRequest(int kind, const std::string& versionFolderName,
                                      bool altViewer) {
    const Endpoints& endpoints = GetEndpoints();
    return "GET /downloads/" + versionFolderName + "/" + WebClientFileName(kind, altViewer) +
           " HTTP/1.0\r\n"
           "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
           "Referer: " +
           endpoints.downloadReferer +
           "\r\n"
           "Accept-Language: en-us\r\n"
           "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; windows NT 5.1; .NET CLR "
           "1.0.3705)\r\n"
           "Host: " +
           endpoints.downloadHostHeader +
           "\r\n"
           "Connection: Keep-Alive\r\n\r\n";
}

bool DownloadClientFromWeb(int kind, const std::string& versionFolderName,
                           const std::string& targetPath, bool altViewer) {
    if (!IsPlainFolderName(versionFolderName)) {
        return false;
    }
    const Endpoints& endpoints = GetEndpoints();
    std::unique_ptr<CHTMLPage> page = GetPage(
        endpoints.downloadHost, ComposeWebDownloadRequest(kind, versionFolderName, altViewer),
        endpoints.downloadPort);
    // A program that stopped arriving is a broken one, however much of it came.
    if (!page || page->IsCutShort() || page->Contains("Not Found")) {
        return false;
    }
    const std::string_view response(page->GetBuffer(), static_cast<size_t>(page->GetLength()));
    const size_t blank = response.find("\r\n\r\n");
    if (blank == std::string_view::npos) {
        return false;
    }
    std::string_view body = response.substr(blank + 4);
    // A body cut short is a broken program, whatever its size; bytes past the announced
    // length are not part of it.
    const int32_t contentLength = page->GetContentLength();
    if (contentLength >= 0) {
        if (body.size() < static_cast<size_t>(contentLength)) {
            return false;
        }
        body = body.substr(0, static_cast<size_t>(contentLength));
    }
    if (body.size() < static_cast<size_t>(kMinProgramBytes)) {
        return false;
    }
    return WriteProgramFile(targetPath, body.data(), body.size());
}

} // namespace vortiq

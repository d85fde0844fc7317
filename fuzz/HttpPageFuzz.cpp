// An HTTP response as the page fetcher receives it, in pieces: the completion tests after
// every piece, then the redirect that the whole response may ask for.

#include "clients/GetPage.h"
#include "clients/HttpPage.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace vortiq;

namespace {

// The fetcher's own test: by Content-Length when there is one, else by the other marks.
bool TestCompletion(CHTMLPage& page, int32_t justReceived) {
    const int32_t contentLength = page.GetContentLength();
    if (contentLength >= 0) {
        if (contentLength <= CHTMLPage::kMaxResponseBytes - kPresizeHeaderRoom) {
            page.Reserve(contentLength + kPresizeHeaderRoom);
        }
        return page.HasFullBody(contentLength);
    }
    return page.IsComplete(justReceived);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte sets the size of the pieces the response arrives in.
    if (size < 1 || size > 1 << 20) {
        return -1;
    }
    const size_t piece = data[0] % 64 + 1;
    ++data;
    --size;
    CHTMLPage page;
    size_t done = 0;
    while (done < size) {
        const size_t count = size - done < piece ? size - done : piece;
        if (!page.Append(data + done, static_cast<int32_t>(count))) {
            std::abort();
        }
        done += count;
        if (TestCompletion(page, static_cast<int32_t>(count))) {
            break;
        }
    }
    page.Contains("408 Request Time-out");
    page.Contains("404 Not Found");
    if (page.Contains("301 Moved Permanently")) {
        const std::optional<RedirectRequest> redirect = BuildRedirectRequest(page);
        if (redirect &&
            (redirect->host.empty() || redirect->request.size() < 4 ||
             redirect->request.compare(redirect->request.size() - 4, 4, "\r\n\r\n") != 0)) {
            std::abort();
        }
    }
    ReadDecimalText(page.GetBuffer());
    return 0;
}

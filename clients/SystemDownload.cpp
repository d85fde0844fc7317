/*
 * Fetches a client program from the logged-in System in one of two ways. DownloadClient builds a
 * program request addressed to a CFileDownloader's sink and hands both to RunDownload.
 * DownloadByQuery sends one query, waits for its answer, checks the size word at the answer's
 * start against the bytes the answer really holds, and writes the program through a
 * CStagedProgramFile, so the target changes only on a complete commit.
 */
#include "clients/SystemDownload.h"

#include "clients/FileDownloader.h"
#include "clients/SystemDownloadFile.h"
#include "core/KXMsg.h"
#include "local/KXQuery.h"
#include "local/KXServer.h"

namespace vortiq {
namespace {

constexpr uint32_t kQueryDownloadTimeoutMs = 600000;
// The System's program request fields: which program, then the protocol level.
constexpr uint32_t kViewerProgram = 0;
constexpr uint32_t kViewerVariant = 2;
constexpr uint32_t kConfiguratorProgram = 3;
constexpr uint32_t kProgramLevel = 344;

} // namespace

bool DownloadClient(bool configurator, const std::string& targetPath, CDownloadTracker* mainWindow,
                    bool altViewer) {
    CFileDownloader downloader(mainWindow, targetPath);
    // The configurator flag wins; altViewer only picks between the two viewer request codes.
    const uint16_t code = configurator ? kMsgConfiguratorRequest
                          : altViewer  ? kMsgAltViewerRequest
                                       : kMsgViewerRequest;
    // The downloader's sink id goes into the query id field, so the answer can be routed back to
    // this downloader.
    CKXMSG request(downloader.GetSinkId(), code);
    // The configurator request carries its program field then the level; a viewer request carries
    // the program, the variant and then the level.
    if (configurator) {
        request.WriteLong(kConfiguratorProgram);
    } else {
        request.WriteLong(kViewerProgram);
        request.WriteLong(kViewerVariant);
    }
    request.WriteLong(kProgramLevel);
    if (request.HasError()) {
        return false;
    }
    return RunDownload(downloader, request);
}

bool DownloadByQuery(const std::string& targetPath, CStatusSink* sink) {
    CKXQuery query;
    query.SetTimeout(kQueryDownloadTimeoutMs);
    CKXMSG request(0, kMsgConfiguratorQuery);
    CKXMSG* answer = nullptr;
    // Short-circuit order: nothing is sent if the field cannot be written, and answer is only set
    // once Wait succeeds.
    if (!request.WriteLong(kConfiguratorProgram) || !query.Send(request) ||
        !query.Wait(&answer, sink)) {
        return false;
    }
    if (CKXServer* server = CKXServer::GetInstance()) {
        if (CKXSocket* socket = server->GetSessionSocket()) {
            socket->SetMessageTracker(nullptr);
        }
    }
    // The size comes from the System: it must name bytes that the answer really holds.
    const uint8_t* data = answer->GetData();
    // The answer must at least hold the whole header before any size is read from it.
    if (!data || answer->GetLength() < static_cast<int32_t>(CFileDownloader::kWholeHeaderSize)) {
        return false;
    }
    // Read as signed, so a size word with its top bit set turns negative and is refused by the
    // size <= 0 test.
    const auto size = static_cast<int32_t>(ReadLE32(data));
    // Cannot wrap, because the length was checked to cover kWholeHeaderSize above.
    const auto room =
        static_cast<uint32_t>(answer->GetLength()) - CFileDownloader::kWholeHeaderSize;
    if (size <= 0 || static_cast<uint32_t>(size) > room) {
        return false;
    }
    CStagedProgramFile file(targetPath);
    if (!file.Open()) {
        return false;
    }
    if (sink) {
        sink->OnStatus("Download Complete");
    }
    // Commit is given the same size, so a file that ends up shorter on disk is discarded rather
    // than put in place.
    return file.Write(data + CFileDownloader::kWholeHeaderSize, static_cast<uint32_t>(size)) &&
           file.Commit(static_cast<uint32_t>(size));
}

} // namespace vortiq

#pragma once

#include "core/DownloadTracker.h"
#include "core/StatusSink.h"

#include <string>

namespace vortiq {

// Fetches the viewer (8130, or 8152 for the alternate viewer) or the configurator (8148)
// from the logged-in System through a CFileDownloader and stores it at targetPath,
// executable. mainWindow receives the progress and may cancel; altViewer is the main
// window's alternate-viewer setting. True when the program now stands at targetPath;
// on failure the target path is left as it was.
bool DownloadClient(bool configurator, const std::string& targetPath, CDownloadTracker* mainWindow,
                    bool altViewer);

// Asks the System for the configurator with one query (8246, answered by 8247 within
// ten minutes) and stores it at targetPath, executable. The sink (may be none) can stop
// the wait and hears "Download Complete" once the file is being written.
bool DownloadByQuery(const std::string& targetPath, CStatusSink* sink);

} // namespace vortiq

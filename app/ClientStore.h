#pragma once

#include <cstdint>
#include <string>

namespace vortiq {

// The client store: one folder of client programs per System version, beside the
// launcher, so that each System gets the client its software expects.

// Client programs and the other files the installation puts beside the launcher.
inline constexpr const char* kViewerExe = "LUMIPANEL.EXE";
inline constexpr const char* kAltViewerExe = "VERIR.EXE";
inline constexpr const char* kConfiguratorExe = "KXCONFIG.EXE";
inline constexpr const char* kAquaConfigExe = "AQUACONFIG.EXE";
inline constexpr const char* kPostcodeFile = "POSTCODE.CSV";

// What the System's version decides, each threshold reached at or above it.
// Below this one the launch stops.
inline constexpr const char* kOldestSupportedVersion = "4.0.488.0";
// From here on the file downloader fetches a missing configurator; below it only the
// download by message 8246 is tried for it.
inline constexpr const char* kFileDownloaderVersion = "4.0.590.0";
// From here on the launcher keeps its copy of the connection until the client ends.
inline constexpr const char* kKeepConnectionVersion = "4.0.623.0";
// From here on the connection goes over the named pipe ("/SOCKFILE:") rather than as an
// inherited handle ("/SOCKET:").
inline constexpr const char* kPipeHandOverVersion = "4.0.1059.0";

// The version folder of the clients that the installation puts beside the launcher.
inline constexpr const char* kInstalledClientsFolder = "5_2_562_0";

// Upper case, every "BUILD" turned into ".", then only digits and "." kept:
// "5.2 Build 562.0" gives "5.2.562.0".
std::string NormalizeVersion(const std::string& text);

// Four 16-bit fields, the first part highest. A text with fewer parts repeats its last
// part in the remaining fields, an empty part is 0, and a part above 65535 spills into
// the next higher field.
uint64_t VersionValue(const std::string& text);

// Whether the version text reaches the threshold (unsigned comparison of the values).
bool VersionAtLeast(const std::string& text, const char* threshold);

// The normalised text with "." turned into "_": only digits and "_", so a System's
// version text can never name a path outside the store.
std::string VersionFolderName(const std::string& text);

// Creates the one folder programFolder/folderName. True when it was created or already
// existed as a folder.
bool CreateVersionFolder(const std::string& folderName, const std::string& programFolder);

// The executable started for a kind of client (0 viewer, 1 configurator).
const char* ClientExecutableName(int kind, bool altViewer);

// Moves the clients that the installation put beside the launcher into their version
// folder. A file missing or already there stays as it is, so later starts change nothing.
void MigrateInstalledClients(const std::string& programFolder);
// The same for the program folder of the running launcher.
void MigrateInstalledClients();

} // namespace vortiq

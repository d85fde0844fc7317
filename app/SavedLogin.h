#pragma once

#include <cstdint>
#include <string>

namespace vortiq {

class CCredentialStore;

// The login that LOGIN.DAT remembers, as the main window holds it.
struct SavedLogin {
    std::string strSystemName;
    std::string strPassword;
    uint32_t systemAddress = 0; // IPv4, network byte order
    int32_t bOptionsOpen = 0;
    int32_t bRemember = 0;
    int32_t bAltViewer = 0;
    int32_t bSmallScreen = 0;
};

inline constexpr const char* kLoginFileName = "LOGIN.DAT";

// LOGIN.DAT in the given program folder.
std::string LoginFilePath(const std::string& programFolder);

// Reads the file into the login. Fields the file does not hold whole, and all after the
// first such one, keep what they held. An empty password field is looked up in the
// store under the System Name just read (older files keep the password in the file
// itself, and that one is taken as it stands). False when the file could not be opened;
// nothing is changed then.
bool ReadLoginFile(const std::string& path, CCredentialStore& store, SavedLogin* login);

// Rewrites the file whole. With bRemember set it holds the System Name and the address
// (addressKnown tells whether the launch has one), and the password goes to the store
// under the System Name; with it clear the name and address are blanked and the stored
// password is removed. The password field of the file is always left empty. When the
// file cannot be created nothing is written, the store included, and the result is
// false; callers carry on either way. The login to remember afterwards is the System
// Name and password when bRemember is set, empty texts otherwise.
bool SaveLoginFile(const std::string& path, CCredentialStore& store, const SavedLogin& login,
                   bool addressKnown);

} // namespace vortiq

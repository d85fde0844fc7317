#include "app/SavedLogin.h"

#include "platform/CredentialStore.h"
#include "platform/KXFile.h"
#include "platform/Paths.h"

namespace vortiq {

std::string LoginFilePath(const std::string& programFolder) {
    return JoinPath(programFolder, kLoginFileName);
}

namespace {

// Once one field fails the rest of the file is no longer where the fields expect it, so
// reading stops at the first failure.
bool ReadFields(CKXFile& file, SavedLogin* login) {
    int32_t addressKnown = 0;
    uint32_t address = 0;
    if (!file.ReadString(&login->strSystemName) || !file.ReadString(&login->strPassword) ||
        !file.ReadInt(&addressKnown) || !file.ReadBytes(&address, sizeof address)) {
        return false;
    }
    login->systemAddress = address;
    return file.ReadInt(&login->bOptionsOpen) && file.ReadInt(&login->bRemember) &&
           file.ReadInt(&login->bAltViewer) && file.ReadInt(&login->bSmallScreen);
}

} // namespace

bool ReadLoginFile(const std::string& path, CCredentialStore& store, SavedLogin* login) {
    CKXFile file(path);
    if (!file.Open(CKXFile::kModeRead, CKXFile::kShareNone)) {
        return false;
    }
    ReadFields(file, login);
    file.Close();
    if (login->strPassword.empty()) {
        login->strPassword = store.ReadPassword(login->strSystemName);
    }
    return true;
}

bool SaveLoginFile(const std::string& path, CCredentialStore& store, const SavedLogin& login,
                   bool addressKnown) {
    CKXFile file(path);
    if (!file.Open(CKXFile::kModeWrite, CKXFile::kShareNone)) {
        return false;
    }
    const bool remember = login.bRemember != 0;
    // The address goes in as its four bytes in dotted order, as it sits in memory.
    const uint32_t address = remember ? login.systemAddress : 0;
    file.WriteString(remember ? login.strSystemName : std::string());
    file.WriteString(std::string());
    file.WriteInt(remember && addressKnown ? 1 : 0);
    file.Write(&address, sizeof address);
    file.WriteInt(login.bOptionsOpen);
    file.WriteInt(remember ? 1 : 0);
    file.WriteInt(login.bAltViewer);
    file.WriteInt(login.bSmallScreen);
    file.WriteInt(login.bRemember);
    file.Close();
    if (remember) {
        store.StorePassword(login.strSystemName, login.strPassword);
    } else {
        store.RemovePassword(login.strSystemName);
    }
    return true;
}

} // namespace vortiq

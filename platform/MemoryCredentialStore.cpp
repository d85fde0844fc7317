/*
 * Keeps passwords in an ordered map keyed by system name, so they last only as long as the object.
 */
#include "platform/MemoryCredentialStore.h"

namespace vortiq {

std::string CMemoryCredentialStore::ReadPassword(const std::string& systemName) {
    const auto found = m_mapPasswords.find(systemName);
    // A name never stored reads as an empty password, the same as one stored empty.
    return found == m_mapPasswords.end() ? std::string() : found->second;
}

bool CMemoryCredentialStore::StorePassword(const std::string& systemName,
                                           const std::string& password) {
    m_mapPasswords[systemName] = password;
    return true;
}

bool CMemoryCredentialStore::RemovePassword(const std::string& systemName) {
    // Removing a name that was never stored still reports success.
    m_mapPasswords.erase(systemName);
    return true;
}

} // namespace vortiq

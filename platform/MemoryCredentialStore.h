#pragma once

#include "platform/CredentialStore.h"

#include <map>

namespace vortiq {

// A store that lives as long as the object: for tests, and for a build that must not
// touch the user's keyring.
class CMemoryCredentialStore : public CCredentialStore {
public:
    std::string ReadPassword(const std::string& systemName) override;
    bool StorePassword(const std::string& systemName, const std::string& password) override;
    bool RemovePassword(const std::string& systemName) override;

    size_t GetCount() const { return m_mapPasswords.size(); }

private:
    std::map<std::string, std::string> m_mapPasswords;
};

} // namespace vortiq

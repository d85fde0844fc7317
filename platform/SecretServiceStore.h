#pragma once

#include "platform/CredentialStore.h"

namespace vortiq {

// Passwords in the Secret Service of the user's desktop session (gnome-keyring,
// KWallet...), as items of the schema "org.vortiq.Login" keyed by the attribute "system".
// Every call is a blocking round-trip on the session bus.
class CSecretServiceStore : public CCredentialStore {
public:
    std::string ReadPassword(const std::string& systemName) override;
    bool StorePassword(const std::string& systemName, const std::string& password) override;
    bool RemovePassword(const std::string& systemName) override;
};

} // namespace vortiq

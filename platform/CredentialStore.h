#pragma once

#include <memory>
#include <string>

namespace vortiq {

// The per-user store of remembered passwords, one per System Name. A store that cannot
// be reached reads as "no password", and its failures to store or remove are not shown
// to anyone: the callers carry on either way, so the results are for tests and logs of
// the store itself. The caller picks the store and passes it to whoever needs it.
class CCredentialStore {
public:
    virtual ~CCredentialStore();

    // The password stored under the name; empty when there is none or the store is out
    // of reach.
    virtual std::string ReadPassword(const std::string& systemName) = 0;
    // Replaces any password stored under the name before.
    virtual bool StorePassword(const std::string& systemName, const std::string& password) = 0;
    virtual bool RemovePassword(const std::string& systemName) = 0;
};

// The desktop's Secret Service (libsecret): the store the product uses.
std::unique_ptr<CCredentialStore> CreateSecretServiceStore();

} // namespace vortiq

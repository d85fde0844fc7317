/*
 * Holds the store's out-of-line destructor and the factory returning a Secret Service store.
 */
#include "platform/CredentialStore.h"

#include "platform/SecretServiceStore.h"

namespace vortiq {

CCredentialStore::~CCredentialStore() = default;

std::unique_ptr<CCredentialStore> CreateSecretServiceStore() {
    return std::make_unique<CSecretServiceStore>();
}

} // namespace vortiq

#include "platform/SecretServiceStore.h"

#include <libsecret/secret.h>

namespace vortiq {
namespace {

const SecretSchema* LoginSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.vortiq.Login";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"system", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// The error says only that the service failed; it never holds the secret, and nobody
// shows it, so it is dropped here.
bool Succeeded(GError* error) {
    if (error) {
        g_error_free(error);
        return false;
    }
    return true;
}

} // namespace

std::string CSecretServiceStore::ReadPassword(const std::string& systemName) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(LoginSchema(), nullptr, &error, "system",
                                                systemName.c_str(), nullptr);
    Succeeded(error);
    if (!secret) {
        return {};
    }
    std::string password = secret;
    // Wipes the service's copy before freeing it.
    secret_password_free(secret);
    return password;
}

bool CSecretServiceStore::StorePassword(const std::string& systemName,
                                        const std::string& password) {
    const std::string label = "Vortiq login to " + systemName;
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        LoginSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr, &error,
        "system", systemName.c_str(), nullptr);
    return Succeeded(error) && stored;
}

bool CSecretServiceStore::RemovePassword(const std::string& systemName) {
    GError* error = nullptr;
    // False with no error only means there was nothing to remove.
    secret_password_clear_sync(LoginSchema(), nullptr, &error, "system", systemName.c_str(),
                               nullptr);
    return Succeeded(error);
}

} // namespace vortiq

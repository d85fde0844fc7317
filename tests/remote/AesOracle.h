#pragma once

// The login's answer computed with OpenSSL, independent of the product's own cipher:
// AES-128 of the challenge's first 16 bytes (zero-filled) under the password's first 16
// bytes (zero-filled).

#include <openssl/evp.h>
#include <string>
#include <vector>

namespace vortiq::test {

inline std::vector<uint8_t> OracleAnswer(const std::string& challenge,
                                         const std::string& password) {
    std::string key = password.substr(0, 16);
    key.resize(16, '\0');
    std::string block = challenge.substr(0, 16);
    block.resize(16, '\0');
    std::vector<uint8_t> out(32);
    int length = 0;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.data()), nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_EncryptUpdate(context, out.data(), &length,
                      reinterpret_cast<const unsigned char*>(block.data()), 16);
    EVP_CIPHER_CTX_free(context);
    out.resize(16);
    return out;
}

} // namespace vortiq::test

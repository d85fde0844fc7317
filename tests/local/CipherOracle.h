#pragma once

// The login's cipher computed by OpenSSL, so that the bytes a login carries are checked
// against an implementation other than the product's own.

#include <algorithm>
#include <array>
#include <cstdint>
#include <openssl/evp.h>
#include <string>
#include <vector>

namespace vortiq::test {

// AES-128 of the first 16 bytes of the zero-padded challenge under the first 16 bytes of
// the zero-padded password.
inline std::vector<uint8_t> OracleLoginBlock(const std::string& challenge,
                                             const std::string& password) {
    std::array<uint8_t, 16> key{};
    std::array<uint8_t, 16> block{};
    std::copy_n(password.begin(), std::min<size_t>(password.size(), 16), key.begin());
    std::copy_n(challenge.begin(), std::min<size_t>(challenge.size(), 16), block.begin());
    std::vector<uint8_t> out(32);
    int length = 0;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_EncryptUpdate(context, out.data(), &length, block.data(), 16);
    EVP_CIPHER_CTX_free(context);
    out.resize(16);
    return out;
}

} // namespace vortiq::test

#pragma once

// The tests' own oracle for the login, independent of the simulator and the launcher:
// the enciphered block and the login message's payload built from the protocol's layout.

#include "tests/tools/WireClient.h"

#include <algorithm>
#include <memory>
#include <openssl/evp.h>
#include <string>

namespace vortiq::test {

// AES-128 of the zero-padded first 16 bytes of the challenge under the zero-padded first
// 16 bytes of the password.
inline Bytes LoginBlock(const std::string& password, const std::string& challenge) {
    uint8_t key[16] = {};
    uint8_t plain[16] = {};
    std::copy_n(password.begin(), std::min<size_t>(16, password.size()), key);
    std::copy_n(challenge.begin(), std::min<size_t>(16, challenge.size()), plain);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
    Bytes out(32);
    int written = 0;
    EVP_EncryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    EVP_EncryptUpdate(context.get(), out.data(), &written, plain, 16);
    out.resize(16);
    return out;
}

// Long 344, client type, login name, long 16, the block, long 2; the local form adds the
// adapter address text and an empty text.
inline Bytes LoginPayload(const Bytes& block, uint32_t clientType, const std::string& name,
                          const std::string* adapter, uint32_t magic = 344) {
    Bytes payload;
    PutLe32(payload, magic);
    PutLe32(payload, clientType);
    PutText(payload, name);
    PutLe32(payload, 16);
    payload.insert(payload.end(), block.begin(), block.end());
    PutLe32(payload, 2);
    if (adapter) {
        PutText(payload, *adapter);
        PutText(payload, "");
    }
    return payload;
}

// The text at the start of a payload (length word, bytes).
inline std::string TextOf(const Bytes& payload) {
    if (payload.size() < 4) {
        return {};
    }
    const uint32_t length =
        payload[0] | payload[1] << 8 | payload[2] << 16 | static_cast<uint32_t>(payload[3]) << 24;
    return std::string(payload.begin() + 4,
                       payload.begin() + 4 + std::min<size_t>(length, payload.size() - 4));
}

} // namespace vortiq::test

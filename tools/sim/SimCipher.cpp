/*
 * Computes the login answer with OpenSSL's AES-128 in ECB mode on a single block, and makes random
 * challenge texts from OpenSSL's random generator.
 */
#include "tools/sim/SimCipher.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace vortiq::sim {

namespace {

// Copies at most 16 bytes and leaves the rest zero: pw gives p, w and 14 zero bytes, and a 20-byte
// text loses its last 4.
LoginBlock FirstSixteenPadded(const std::string& text) {
    LoginBlock block{};
    for (size_t i = 0; i < block.size() && i < text.size(); ++i) {
        block[i] = static_cast<uint8_t>(text[i]);
    }
    return block;
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

} // namespace

bool ExpectedLoginBlock(const std::string& password, const std::string& challenge,
                        LoginBlock* block) {
    const LoginBlock key = FirstSixteenPadded(password);
    const LoginBlock plain = FirstSixteenPadded(challenge);
    // The deleter frees the context on every return path. ECB with padding off turns exactly one
    // 16-byte block into one, so no final call is needed.
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return false;
    }
    // Any output size other than 16 bytes counts as failure, and *block is then left untouched.
    int written = 0;
    LoginBlock out{};
    if (EVP_EncryptUpdate(context.get(), out.data(), &written, plain.data(),
                          static_cast<int>(plain.size())) != 1 ||
        written != static_cast<int>(out.size())) {
        return false;
    }
    *block = out;
    return true;
}

std::string RandomChallenge(size_t length) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // With 62 characters, kLimit is 248. Bytes 248 to 255 are dropped, which leaves exactly 4 byte
    // values mapping to each character.
    constexpr unsigned kAlphabetSize = sizeof kAlphabet - 1;
    // Bytes at or above the largest multiple of the alphabet size are dropped, so every
    // character is equally likely.
    constexpr unsigned kLimit = 256 / kAlphabetSize * kAlphabetSize;
    std::string text;
    while (text.size() < length) {
        unsigned char pool[64];
        if (RAND_bytes(pool, sizeof pool) != 1) {
            // If the random source fails, the text gathered so far is returned; it can be shorter
            // than asked, or empty.
            break;
        }
        for (const unsigned char byte : pool) {
            if (byte < kLimit && text.size() < length) {
                text += kAlphabet[byte % kAlphabetSize];
            }
        }
    }
    return text;
}

} // namespace vortiq::sim

#pragma once

#include <cstdint>

namespace vortiq {

// Rijndael as published for AES (FIPS-197): key set-up and the encryption of one block.
// The login enciphers one 16-byte challenge with AES-128; 24- and 32-byte keys and
// blocks are accepted as Rijndael defines them. No decryption, no chaining.
class CKXCode {
public:
    CKXCode() = default;
    virtual ~CKXCode() = default;

    // Fails, keeping any earlier key, when the key is absent or a length is not 16, 24
    // or 32 bytes.
    bool SetKey(const uint8_t* key, int keyLength = 16, int blockSize = 16);

    // Enciphers one block of the configured size. In and out may be the same buffer.
    // Fails, leaving out untouched, before a successful SetKey.
    bool EncryptBlock(const uint8_t* in, uint8_t* out);

    bool IsInitialised() const { return m_bInitialised; }
    int GetRounds() const { return m_nRounds; }
    int GetKeyLength() const { return m_nKeyLength; }
    int GetBlockSize() const { return m_nBlockSize; }

private:
    static constexpr int kMaxRounds = 14;
    static constexpr int kMaxWords = 8;

    void EncryptBlock16(const uint8_t* in, uint8_t* out) const;
    void EncryptBlockGeneral(const uint8_t* in, uint8_t* out);

    bool m_bInitialised = false;
    uint32_t m_roundKeys[kMaxRounds + 1][kMaxWords] = {};
    int m_nKeyLength = 0;
    int m_nBlockSize = 0;
    int m_nRounds = 0;
    uint32_t m_work[3][kMaxWords] = {};
};

} // namespace vortiq

/*
 * Tests CKXCode, a Rijndael block encryptor for 16, 24 and 32-byte keys and blocks, against three
 * independent sources of expected output. These are fixed known answers, OpenSSL's AES in ECB mode
 * for 16-byte blocks, and a slow table-free reference encryptor defined here. SetKey must succeed
 * before EncryptBlock will write anything. SetKey fixes the key length, the block size and the
 * round count. A rejected SetKey leaves the previous key in force. Tests also cover in-place
 * encryption and re-keying one object across every size pair.
 */
#include "core/KXCode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/evp.h>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vortiq {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads hex digit pairs into bytes; a trailing unpaired digit is dropped by the i + 1 bound, so
// "0a1" gives {0x0a}, and std::stoi throws on a non-hex pair.
Bytes FromHex(std::string_view hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// Counting bytes that wrap modulo 256, e.g. Sequence(3, 0xfe) gives fe ff 00.
Bytes Sequence(size_t n, uint8_t first) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(first + i);
    }
    return out;
}

// Keeps the low 8 bits of each generator output; with a fixed seed the sequence repeats from run
// to run.
Bytes RandomBytes(std::mt19937& rng, size_t n) {
    Bytes out(n);
    for (auto& b : out) {
        b = static_cast<uint8_t>(rng());
    }
    return out;
}

// A deliberately naive Rijndael, transcribed from the algorithm as published: a 4 x Nb byte
// state, S-box entries worked out on demand from the field inverse and the affine map, and
// no tables. OpenSSL only offers 16-byte blocks, so this is what vouches for the 24- and
// 32-byte block paths; it is itself checked against FIPS-197 below.
namespace reference {

// Multiplication by x (i.e. by 2) in Rijndael's GF(2^8): shift left and reduce when the top bit
// was set. So XTime(0x57) is 0xae, and XTime(0x80) is 0x1b.
uint8_t XTime(uint8_t b) {
    return static_cast<uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1b : 0));
}

// Shift-and-add multiplication in GF(2^8): for each set bit of b, the running multiple of a is
// XORed in. So Mul(a, 3) equals a ^ XTime(a).
uint8_t Mul(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    for (; b != 0; b >>= 1, a = XTime(a)) {
        if (b & 1) {
            product ^= a;
        }
    }
    return product;
}

// Finds the field inverse by trying every candidate. Zero has no inverse and keeps inv = 0, so
// SubByte(0) is the affine constant alone, 0x63.
uint8_t SubByte(uint8_t x) {
    uint8_t inv = 0;
    for (int c = 1; c < 256 && x != 0; ++c) {
        if (Mul(x, static_cast<uint8_t>(c)) == 1) {
            inv = static_cast<uint8_t>(c);
            break;
        }
    }
    uint8_t out = 0;
    // Affine map: output bit i is the XOR of inverse bits i, i+4, i+5, i+6 and i+7 (mod 8), plus
    // bit i of the constant.
    for (int i = 0; i < 8; ++i) {
        const int bit = ((inv >> i) ^ (inv >> ((i + 4) % 8)) ^ (inv >> ((i + 5) % 8)) ^
                         (inv >> ((i + 6) % 8)) ^ (inv >> ((i + 7) % 8)) ^ (0x63 >> i)) &
                        1;
        out = static_cast<uint8_t>(out | (bit << i));
    }
    return out;
}

// Expects key and block sizes of 16, 24 or 32 bytes. nk and nb count 4-byte words, and rounds =
// max(nk, nb) + 6. For example, a 16-byte key with a 32-byte block gives nk 4, nb 8 and 14 rounds.
Bytes Encrypt(const Bytes& key, const Bytes& in) {
    const int nk = static_cast<int>(key.size()) / 4;
    const int nb = static_cast<int>(in.size()) / 4;
    const int rounds = std::max(nk, nb) + 6;

    // One nb-word round key per round plus the initial one: 11 × 4 = 44 words for 16/16.
    std::vector<std::array<uint8_t, 4>> w((rounds + 1) * nb);
    uint8_t rcon = 1;
    for (int i = 0; i < static_cast<int>(w.size()); ++i) {
        if (i < nk) {
            w[i] = {key[4 * i], key[4 * i + 1], key[4 * i + 2], key[4 * i + 3]};
            continue;
        }
        std::array<uint8_t, 4> t = w[i - 1];
        // At each multiple of nk, the previous word is rotated by one byte and substituted, and
        // the round constant goes into the first byte. rcon then doubles in the field for the next
        // use.
        if (i % nk == 0) {
            t = {SubByte(t[1]), SubByte(t[2]), SubByte(t[3]), SubByte(t[0])};
            t[0] ^= rcon;
            rcon = XTime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            for (auto& b : t) {
                b = SubByte(b);
            }
        }
        for (int j = 0; j < 4; ++j) {
            w[i][j] = w[i - nk][j] ^ t[j];
        }
    }

    // Input bytes fill the state column by column: byte 4c + r sits in column c, row r.
    std::vector<std::array<uint8_t, 4>> state(nb); // state[column][row]
    for (int c = 0; c < nb; ++c) {
        for (int r = 0; r < 4; ++r) {
            state[c][r] = in[4 * c + r];
        }
    }
    const auto addRoundKey = [&](int round) {
        for (int c = 0; c < nb; ++c) {
            for (int r = 0; r < 4; ++r) {
                state[c][r] ^= w[round * nb + c][r];
            }
        }
    };
    // Row r rotates left by shifts[r]: 0, 1, 2, 3 for 4- and 6-column blocks, and 0, 1, 3, 4 for
    // the 8-column block.
    const int shifts[4] = {0, 1, nb == 8 ? 3 : 2, nb == 8 ? 4 : 3};

    addRoundKey(0);
    for (int round = 1; round <= rounds; ++round) {
        for (auto& column : state) {
            for (auto& b : column) {
                b = SubByte(b);
            }
        }
        // ShiftRows reads from a copy, since rotating in place would read bytes already
        // overwritten.
        const auto before = state;
        for (int c = 0; c < nb; ++c) {
            for (int r = 0; r < 4; ++r) {
                state[c][r] = before[(c + shifts[r]) % nb][r];
            }
        }
        // The last round has no MixColumns step.
        if (round != rounds) {
            for (auto& col : state) {
                // The column is copied so that each new byte is computed from the four original
                // bytes.
                const auto a = col;
                col[0] = Mul(a[0], 2) ^ Mul(a[1], 3) ^ a[2] ^ a[3];
                col[1] = a[0] ^ Mul(a[1], 2) ^ Mul(a[2], 3) ^ a[3];
                col[2] = a[0] ^ a[1] ^ Mul(a[2], 2) ^ Mul(a[3], 3);
                col[3] = Mul(a[0], 3) ^ a[1] ^ a[2] ^ Mul(a[3], 2);
            }
        }
        addRoundKey(round);
    }

    Bytes out(in.size());
    for (int c = 0; c < nb; ++c) {
        for (int r = 0; r < 4; ++r) {
            out[4 * c + r] = state[c][r];
        }
    }
    return out;
}

} // namespace reference

// EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns a
// value. The output starts zeroed, so a refused call yields zeros that fail the comparison.
Bytes Encipher(CKXCode& code, const Bytes& in) {
    Bytes out(in.size(), 0);
    EXPECT_TRUE(code.EncryptBlock(in.data(), out.data()));
    return out;
}

struct KnownAnswer {
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS-197 Appendix C.1, C.2 and C.3.
constexpr KnownAnswer kFips197[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

// Each known answer is checked three ways: into a separate buffer, in place, and through the
// reference, which vouches for the reference on 16-byte blocks.
TEST(KXCodeFips197, EnciphersAppendixCExamples) {
    for (const auto& kat : kFips197) {
        SCOPED_TRACE(kat.key);
        const Bytes key = FromHex(kat.key);
        const Bytes plain = FromHex(kat.plain);
        const Bytes cipher = FromHex(kat.cipher);

        CKXCode code;
        ASSERT_TRUE(code.SetKey(key.data(), static_cast<int>(key.size())));
        EXPECT_EQ(Encipher(code, plain), cipher);

        Bytes inPlace = plain;
        // Same pointer for input and output, so the encryptor must not overwrite input bytes it
        // still needs.
        ASSERT_TRUE(code.EncryptBlock(inPlace.data(), inPlace.data()));
        EXPECT_EQ(inPlace, cipher);

        EXPECT_EQ(reference::Encrypt(key, plain), cipher);
    }
}

// OpenSSL has no 24- or 32-byte blocks, so these come from libmcrypt's rijndael-192 and
// rijndael-256, an implementation independent of both this class and the reference above.
// Key and plaintext are the bytes 00 01 02 ... of the lengths given.
struct LargeBlockAnswer {
    // Key bytes are 00 01 02 ... of this length.
    int keyLength;
    // Plaintext bytes are 00 01 02 ... of this length.
    int blockSize;
    const char* cipher;
};

constexpr LargeBlockAnswer kLargeBlocks[] = {
    {16, 24, "54030626e366bba5827f46be060b53c75668fc25fb1a6074"},
    {24, 24, "7a5a73c8fbdbb2aa6866cc951b3e059a631cfefc09c424cf"},
    {32, 24, "b5e5bb698a33a80e4daed256760f1a5f08cc6f181e67b5bc"},
    {16, 32, "21c89c4a7ae37f185597362e5d20485f6144afed71bd4a798688662e6cde7dc4"},
    {24, 32, "d4cc0b070ebebd98ffa1c28e40bffa5db8bdb8fb5bfb6ccf23af2c1608967acc"},
    {32, 32, "623d2bd4ca3796dc3d02ecf2f37fb637fd3da58509cebb67ab9265b04db51e7d"},
};

// Pins the 24- and 32-byte block paths to outside answers. It also pins the reference there, which
// the random test below then relies on.
TEST(KXCodeLargeBlock, EnciphersIndependentKnownAnswers) {
    for (const auto& kat : kLargeBlocks) {
        SCOPED_TRACE(testing::Message() << "key " << kat.keyLength << " block " << kat.blockSize);
        const Bytes key = Sequence(kat.keyLength, 0);
        const Bytes plain = Sequence(kat.blockSize, 0);
        const Bytes cipher = FromHex(kat.cipher);

        CKXCode code;
        // The third argument selects the block size; the two-argument form used elsewhere gives
        // 16-byte blocks.
        ASSERT_TRUE(code.SetKey(key.data(), kat.keyLength, kat.blockSize));
        EXPECT_EQ(Encipher(code, plain), cipher);

        Bytes inPlace = plain;
        ASSERT_TRUE(code.EncryptBlock(inPlace.data(), inPlace.data()));
        EXPECT_EQ(inPlace, cipher);

        EXPECT_EQ(reference::Encrypt(key, plain), cipher);
    }
}

TEST(KXCodeLargeBlock, MatchesReferenceForEverySizePair) {
    // Fixed seed, so a failing key and block can be reproduced.
    std::mt19937 rng(0x4b58);
    // One object re-keyed across every size pair, so round keys or state left over from a
    // larger configuration would show up.
    CKXCode code;
    // 50 rounds × 9 size pairs give 450 comparisons, and each round steps from the largest
    // configuration back to the smallest.
    for (int round = 0; round < 50; ++round) {
        for (int keyLength : {16, 24, 32}) {
            for (int blockSize : {16, 24, 32}) {
                SCOPED_TRACE(testing::Message() << "key " << keyLength << " block " << blockSize
                                                << " round " << round);
                const Bytes key = RandomBytes(rng, keyLength);
                const Bytes plain = RandomBytes(rng, blockSize);
                ASSERT_TRUE(code.SetKey(key.data(), keyLength, blockSize));
                ASSERT_EQ(Encipher(code, plain), reference::Encrypt(key, plain));
            }
        }
    }
}

// 3000 random keys and blocks, one thousand per key length, compared against OpenSSL's AES, which
// covers only 16-byte blocks.
TEST(KXCodeOpenSsl, MatchesEcbForRandomKeysAndBlocks) {
    std::mt19937 rng(20010126);
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
    ASSERT_NE(ctx, nullptr);

    const std::pair<int, const EVP_CIPHER*> ciphers[] = {
        {16, EVP_aes_128_ecb()}, {24, EVP_aes_192_ecb()}, {32, EVP_aes_256_ecb()}};
    CKXCode code;
    for (const auto& [keyLength, cipher] : ciphers) {
        for (int i = 0; i < 1000; ++i) {
            const Bytes key = RandomBytes(rng, keyLength);
            const Bytes plain = RandomBytes(rng, 16);

            Bytes expected(16);
            int written = 0;
            // The one context is re-initialised with each new key; a null IV suits ECB.
            ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.data(), nullptr), 1);
            // With padding off, one 16-byte update yields exactly one block and nothing is held
            // back, which the written == 16 check confirms.
            ASSERT_EQ(EVP_CIPHER_CTX_set_padding(ctx.get(), 0), 1);
            ASSERT_EQ(EVP_EncryptUpdate(ctx.get(), expected.data(), &written, plain.data(), 16), 1);
            ASSERT_EQ(written, 16);

            ASSERT_TRUE(code.SetKey(key.data(), keyLength));
            ASSERT_EQ(Encipher(code, plain), expected) << "key length " << keyLength << " #" << i;
        }
    }
}

// Rounds = max(key words, block words) + 6; e.g. 16/24 gives 6 + 6 = 12, and any 32-byte size
// gives 14.
TEST(KXCodeSetKey, RoundsFollowTheLargerOfKeyAndBlock) {
    struct Case {
        int keyLength;
        int blockSize;
        int rounds;
    };
    constexpr Case kCases[] = {
        {16, 16, 10}, {16, 24, 12}, {16, 32, 14}, {24, 16, 12}, {24, 24, 12},
        {24, 32, 14}, {32, 16, 14}, {32, 24, 14}, {32, 32, 14},
    };
    // One 32-byte buffer serves every case; shorter key lengths use its prefix.
    const Bytes key = Sequence(32, 0);
    for (const auto& c : kCases) {
        CKXCode code;
        ASSERT_TRUE(code.SetKey(key.data(), c.keyLength, c.blockSize));
        EXPECT_EQ(code.GetRounds(), c.rounds) << c.keyLength << "/" << c.blockSize;
        EXPECT_EQ(code.GetKeyLength(), c.keyLength);
        EXPECT_EQ(code.GetBlockSize(), c.blockSize);
        EXPECT_TRUE(code.IsInitialised());
    }
}

// Each bad argument set must be refused on a fresh object, and on a keyed object it must leave the
// earlier 16-byte key working.
TEST(KXCodeSetKey, RejectsBadArgumentsAndKeepsEarlierKey) {
    struct Case {
        bool nullKey;
        int keyLength;
        int blockSize;
    };
    // The cases are: a null key; lengths of 20, 0, 15, 64 and -16; a block of 20; and a block of
    // 0.
    constexpr Case kCases[] = {
        {true, 16, 16},  {false, 20, 16}, {false, 16, 20},  {false, 0, 16},
        {false, 15, 16}, {false, 64, 16}, {false, -16, 16}, {false, 32, 0},
    };
    const Bytes other = Sequence(32, 0x80);
    const KnownAnswer& c1 = kFips197[0];
    const Bytes key = FromHex(c1.key);
    const Bytes plain = FromHex(c1.plain);

    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.nullKey << " " << c.keyLength << "/" << c.blockSize);
        const uint8_t* badKey = c.nullKey ? nullptr : other.data();

        CKXCode fresh;
        EXPECT_FALSE(fresh.SetKey(badKey, c.keyLength, c.blockSize));
        // A refused first key leaves the object unusable.
        EXPECT_FALSE(fresh.IsInitialised());

        CKXCode keyed;
        // The one-argument SetKey gives a 16-byte key and block, as the checks below confirm.
        ASSERT_TRUE(keyed.SetKey(key.data()));
        EXPECT_FALSE(keyed.SetKey(badKey, c.keyLength, c.blockSize));
        EXPECT_TRUE(keyed.IsInitialised());
        EXPECT_EQ(keyed.GetKeyLength(), 16);
        EXPECT_EQ(keyed.GetBlockSize(), 16);
        EXPECT_EQ(keyed.GetRounds(), 10);
        // Encrypting the known answer proves the round keys themselves survived, not just the
        // reported sizes.
        EXPECT_EQ(Encipher(keyed, plain), FromHex(c1.cipher));
    }
}

TEST(KXCodeEncrypt, FailsBeforeSetKeyAndLeavesOutputAlone) {
    CKXCode code;
    const Bytes plain = Sequence(16, 0);
    // 32 bytes of 0xa5, longer than any block, so a write of any block size would show.
    Bytes out(32, 0xa5);
    EXPECT_FALSE(code.IsInitialised());
    EXPECT_FALSE(code.EncryptBlock(plain.data(), out.data()));
    EXPECT_EQ(out, Bytes(32, 0xa5));
}

} // namespace
} // namespace vortiq

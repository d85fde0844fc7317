#include "core/KXCode.h"

#include <array>
#include <cstring>

namespace vortiq {
namespace {

using Table = std::array<uint32_t, 256>;

// Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t XTime(uint8_t b) {
    return static_cast<uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1b : 0x00));
}

constexpr uint8_t RotL8(uint8_t b, int n) {
    return static_cast<uint8_t>((b << n) | (b >> (8 - n)));
}

// Built from the field definition rather than typed in, so a mistyped entry cannot hide in
// a wall of hex. 3 generates the multiplicative group, which gives inverses from logarithms.
constexpr std::array<uint8_t, 256> MakeSBox() {
    std::array<uint8_t, 256> exp{};
    std::array<uint8_t, 256> log{};
    uint8_t p = 1;
    for (int i = 0; i < 255; ++i) {
        exp[i] = p;
        log[p] = static_cast<uint8_t>(i);
        p = static_cast<uint8_t>(p ^ XTime(p));
    }
    std::array<uint8_t, 256> sbox{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t inv = x == 0 ? 0 : exp[(255 - log[x]) % 255];
        sbox[x] = static_cast<uint8_t>(inv ^ RotL8(inv, 1) ^ RotL8(inv, 2) ^ RotL8(inv, 3) ^
                                       RotL8(inv, 4) ^ 0x63);
    }
    return sbox;
}

constexpr std::array<uint8_t, 256> kSBox = MakeSBox();

constexpr uint32_t RotR32(uint32_t w, int n) {
    return (w >> n) | (w << (32 - n));
}

// Te0 folds SubBytes and the MixColumns column (2,1,1,3) for a byte from row 0; the other
// rows need the same column rotated, kept as separate tables to avoid rotating per lookup.
constexpr Table MakeRoundTable(int row) {
    Table t{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = kSBox[x];
        const uint8_t s2 = XTime(s);
        const uint8_t s3 = static_cast<uint8_t>(s2 ^ s);
        const uint32_t w = (uint32_t{s2} << 24) | (uint32_t{s} << 16) | (uint32_t{s} << 8) | s3;
        t[x] = row == 0 ? w : RotR32(w, 8 * row);
    }
    return t;
}

constexpr Table kTe0 = MakeRoundTable(0);
constexpr Table kTe1 = MakeRoundTable(1);
constexpr Table kTe2 = MakeRoundTable(2);
constexpr Table kTe3 = MakeRoundTable(3);

// A 16-byte key with a 32-byte block runs 15 * 8 / 4 - 1 = 29 schedule steps, far more than
// AES itself needs, so the constants continue past the ten that AES uses.
constexpr int kRoundConstants = 30;

constexpr std::array<uint32_t, kRoundConstants> MakeRoundConstants() {
    std::array<uint32_t, kRoundConstants> rc{};
    uint8_t c = 1;
    for (auto& r : rc) {
        r = uint32_t{c} << 24;
        c = XTime(c);
    }
    return rc;
}

constexpr std::array<uint32_t, kRoundConstants> kRcon = MakeRoundConstants();

// Column offsets of rows 0..3 in ShiftRows, indexed by (words per block - 4) / 2.
constexpr int kShifts[3][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 3, 4}};

constexpr uint32_t SubWord(uint32_t w) {
    return (uint32_t{kSBox[w >> 24]} << 24) | (uint32_t{kSBox[(w >> 16) & 0xff]} << 16) |
           (uint32_t{kSBox[(w >> 8) & 0xff]} << 8) | kSBox[w & 0xff];
}

constexpr uint32_t RotWord(uint32_t w) {
    return (w << 8) | (w >> 24);
}

uint32_t LoadWord(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void StoreWord(uint32_t w, uint8_t* p) {
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
}

bool IsRijndaelLength(int n) {
    return n == 16 || n == 24 || n == 32;
}

// Anchors the generated tables to the published values, so a slip in the field arithmetic
// stops the build instead of producing a cipher that only agrees with itself.
static_assert(kSBox[0x00] == 0x63 && kSBox[0x01] == 0x7c && kSBox[0x53] == 0xed &&
              kSBox[0xff] == 0x16);
static_assert(kTe0[0x00] == 0xc66363a5u && kTe3[0x00] == 0x6363a5c6u);
static_assert(kRcon[9] == 0x36000000u);

} // namespace

bool CKXCode::SetKey(const uint8_t* key, int keyLength, int blockSize) {
    if (key == nullptr || !IsRijndaelLength(keyLength) || !IsRijndaelLength(blockSize)) {
        return false;
    }
    m_nKeyLength = keyLength;
    m_nBlockSize = blockSize;
    const int nk = keyLength / 4;
    const int nb = blockSize / 4;
    m_nRounds = (nk > nb ? nk : nb) + 6;

    std::memset(m_roundKeys, 0, sizeof(m_roundKeys));

    // Only the last nk schedule words are ever read back, so they live in a ring buffer and
    // each new word is scattered straight into its round-key slot.
    uint32_t* window = m_work[0];
    const int total = (m_nRounds + 1) * nb;
    for (int i = 0; i < total; ++i) {
        uint32_t w;
        if (i < nk) {
            w = LoadWord(key + 4 * i);
        } else {
            uint32_t temp = window[(i - 1) % nk];
            if (i % nk == 0) {
                temp = SubWord(RotWord(temp)) ^ kRcon[i / nk - 1];
            } else if (nk > 6 && i % nk == 4) {
                temp = SubWord(temp);
            }
            w = window[i % nk] ^ temp;
        }
        window[i % nk] = w;
        m_roundKeys[i / nb][i % nb] = w;
    }

    m_bInitialised = true;
    return true;
}

bool CKXCode::EncryptBlock(const uint8_t* in, uint8_t* out) {
    if (!m_bInitialised || in == nullptr || out == nullptr) {
        return false;
    }
    if (m_nBlockSize == 16) {
        EncryptBlock16(in, out);
    } else {
        EncryptBlockGeneral(in, out);
    }
    return true;
}

// The login challenge is always one AES block, so this path keeps the state in four locals
// the compiler can hold in registers instead of indexing scratch arrays.
void CKXCode::EncryptBlock16(const uint8_t* in, uint8_t* out) const {
    const uint32_t* rk = m_roundKeys[0];
    uint32_t s0 = LoadWord(in) ^ rk[0];
    uint32_t s1 = LoadWord(in + 4) ^ rk[1];
    uint32_t s2 = LoadWord(in + 8) ^ rk[2];
    uint32_t s3 = LoadWord(in + 12) ^ rk[3];

    for (int r = 1; r < m_nRounds; ++r) {
        rk = m_roundKeys[r];
        const uint32_t t0 = kTe0[s0 >> 24] ^ kTe1[(s1 >> 16) & 0xff] ^ kTe2[(s2 >> 8) & 0xff] ^
                            kTe3[s3 & 0xff] ^ rk[0];
        const uint32_t t1 = kTe0[s1 >> 24] ^ kTe1[(s2 >> 16) & 0xff] ^ kTe2[(s3 >> 8) & 0xff] ^
                            kTe3[s0 & 0xff] ^ rk[1];
        const uint32_t t2 = kTe0[s2 >> 24] ^ kTe1[(s3 >> 16) & 0xff] ^ kTe2[(s0 >> 8) & 0xff] ^
                            kTe3[s1 & 0xff] ^ rk[2];
        const uint32_t t3 = kTe0[s3 >> 24] ^ kTe1[(s0 >> 16) & 0xff] ^ kTe2[(s1 >> 8) & 0xff] ^
                            kTe3[s2 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }

    rk = m_roundKeys[m_nRounds];
    const auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return ((uint32_t{kSBox[a >> 24]} << 24) | (uint32_t{kSBox[(b >> 16) & 0xff]} << 16) |
                (uint32_t{kSBox[(c >> 8) & 0xff]} << 8) | kSBox[d & 0xff]) ^
               k;
    };
    StoreWord(last(s0, s1, s2, s3, rk[0]), out);
    StoreWord(last(s1, s2, s3, s0, rk[1]), out + 4);
    StoreWord(last(s2, s3, s0, s1, rk[2]), out + 8);
    StoreWord(last(s3, s0, s1, s2, rk[3]), out + 12);
}

void CKXCode::EncryptBlockGeneral(const uint8_t* in, uint8_t* out) {
    const int nb = m_nBlockSize / 4;
    const int* shift = kShifts[(nb - 4) / 2];
    uint32_t* state = m_work[1];
    uint32_t* next = m_work[2];

    for (int c = 0; c < nb; ++c) {
        state[c] = LoadWord(in + 4 * c) ^ m_roundKeys[0][c];
    }

    for (int r = 1; r < m_nRounds; ++r) {
        const uint32_t* rk = m_roundKeys[r];
        for (int c = 0; c < nb; ++c) {
            next[c] = kTe0[state[c] >> 24] ^ kTe1[(state[(c + shift[1]) % nb] >> 16) & 0xff] ^
                      kTe2[(state[(c + shift[2]) % nb] >> 8) & 0xff] ^
                      kTe3[state[(c + shift[3]) % nb] & 0xff] ^ rk[c];
        }
        uint32_t* swap = state;
        state = next;
        next = swap;
    }

    const uint32_t* rk = m_roundKeys[m_nRounds];
    for (int c = 0; c < nb; ++c) {
        next[c] = ((uint32_t{kSBox[state[c] >> 24]} << 24) |
                   (uint32_t{kSBox[(state[(c + shift[1]) % nb] >> 16) & 0xff]} << 16) |
                   (uint32_t{kSBox[(state[(c + shift[2]) % nb] >> 8) & 0xff]} << 8) |
                   kSBox[state[(c + shift[3]) % nb] & 0xff]) ^
                  rk[c];
    }
    // The whole input was consumed into the state above, so writing out now is safe even
    // when out aliases in.
    for (int c = 0; c < nb; ++c) {
        StoreWord(next[c], out + 4 * c);
    }
}

} // namespace vortiq

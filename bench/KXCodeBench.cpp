#include "core/KXCode.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <openssl/evp.h>

namespace {

constexpr std::array<uint8_t, 16> kKey = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                          0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

// The login enciphers one 16-byte challenge per connection, so single-block latency is
// the figure that matters; OpenSSL's AES-NI path is the yardstick.
void BM_KXCodeEncryptBlock(benchmark::State& state) {
    vortiq::CKXCode code;
    if (!code.SetKey(kKey.data())) {
        state.SkipWithError("SetKey failed");
        return;
    }
    std::array<uint8_t, 16> block{};
    for (auto _ : state) {
        // Feeding the output back in keeps each iteration dependent on the last, so the
        // compiler cannot hoist or drop the work.
        code.EncryptBlock(block.data(), block.data());
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16);
}
BENCHMARK(BM_KXCodeEncryptBlock);

void BM_OpenSslAes128Block(benchmark::State& state) {
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, kKey.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        state.SkipWithError("EVP set-up failed");
        return;
    }
    std::array<uint8_t, 16> block{};
    for (auto _ : state) {
        int written = 0;
        EVP_EncryptUpdate(ctx.get(), block.data(), &written, block.data(), 16);
        benchmark::DoNotOptimize(written);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16);
}
BENCHMARK(BM_OpenSslAes128Block);

} // namespace

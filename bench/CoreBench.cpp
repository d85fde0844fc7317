// Speed of the protocol core: building and reading messages, views over large
// payloads, and the message socket against a plain recv loop on loopback.

#include "core/KXMsg.h"
#include "core/SocketKX.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vortiq {
namespace {

// Six fields in a fixed order that BM_ReadLoginMessage reads back one for one; a change to one
// function needs the same change in the other.
void BuildLogin(CKXMSG& message) {
    static const uint8_t block[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    message.WriteLong(344);
    message.WriteLong(0);
    message.WriteString("installer");
    message.WriteLong(16);
    message.WriteBytes(block, 16);
    message.WriteLong(2);
}

void BM_BuildLoginMessage(benchmark::State& state) {
    for (auto _ : state) {
        // A new message on each pass, so building the header and the 256-byte buffer is part of
        // the timed work.
        CKXMSG message(0, kMsgLogin, 256);
        BuildLogin(message);
        benchmark::DoNotOptimize(message.GetHeader());
    }
}
BENCHMARK(BM_BuildLoginMessage);

void BM_ReadLoginMessage(benchmark::State& state) {
    CKXMSG built(0, kMsgLogin, 256);
    BuildLogin(built);
    // The built bytes are made once outside the loop; each pass only lays a reading view over
    // them.
    const uint8_t* block = built.GetHeader();
    const uint32_t size = built.GetTotalSize();
    for (auto _ : state) {
        CKXMSG view(block, size);
        uint32_t value = 0;
        std::string name;
        uint8_t cipher[16];
        view.ReadLong(&value);
        view.ReadLong(&value);
        view.ReadString(&name);
        view.ReadLong(&value);
        view.ReadBytes(cipher, 16);
        view.ReadLong(&value);
        benchmark::DoNotOptimize(name.data());
        benchmark::DoNotOptimize(cipher);
    }
}
BENCHMARK(BM_ReadLoginMessage);

// A view over a large payload costs the same as over a small one: nothing is copied.
void BM_ViewPayload(benchmark::State& state) {
    const uint32_t length = static_cast<uint32_t>(state.range(0));
    // Eight header bytes and then the payload, with the payload length written little-endian at
    // offset 4. With Arg 16 the block is 24 bytes and the length field holds 16.
    std::vector<uint8_t> block(length + 8, 0x42);
    WriteLE32(block.data() + 4, length);
    for (auto _ : state) {
        CKXMSG view(block.data(), static_cast<uint32_t>(block.size()));
        uint32_t size = 0;
        // Reads the first four payload bytes, so each pass makes the view and touches the data
        // once.
        view.ReadLong(&size);
        benchmark::DoNotOptimize(view.GetData());
        benchmark::DoNotOptimize(size);
    }
    // The payload size is reported beside the time, so the 16-byte and 1000000-byte runs can be
    // compared.
    state.counters["payload"] = length;
}
BENCHMARK(BM_ViewPayload)->Arg(16)->Arg(1000000);

// A listening TCP socket on 127.0.0.1. Binding port 0 lets the kernel choose a free port, which
// getsockname then reads back; a backlog of 1 is enough for the single accept in Feed.
struct LoopbackPair {
    int listener = -1;
    uint16_t port = 0;
    LoopbackPair() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 1);
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    // Only the listener is closed here; Feed closes the connection it accepts.
    ~LoopbackPair() { close(listener); }
};

constexpr int kMessages = 100000;

// 100000 small version answers, each carrying its index as one long, joined into one byte stream.
// It is built once per benchmark, outside the timed loop.
std::vector<uint8_t> SmallMessages() {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < kMessages; ++i) {
        CKXMSG message(0, kMsgVersionAnswer);
        message.WriteLong(static_cast<uint32_t>(i));
        const uint8_t* header = message.GetHeader();
        bytes.insert(bytes.end(), header, header + message.GetTotalSize());
    }
    return bytes;
}

// Runs on its own thread: accepts one client and sends the whole stream, carrying on after partial
// sends. MSG_NOSIGNAL keeps a reader that has already closed from ending the process with SIGPIPE,
// and closing the peer ends the stream.
void Feed(int listener, const std::vector<uint8_t>& bytes) {
    const int peer = accept(listener, nullptr, nullptr);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(peer, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    close(peer);
}

// Each pass makes a new listener, feeder thread and connection, so connecting and starting the
// thread are in the time along with the framing of 100000 messages.
void BM_SocketKXReceive100k(benchmark::State& state) {
    const std::vector<uint8_t> bytes = SmallMessages();
    const uint8_t loopback[4] = {127, 0, 0, 1};
    for (auto _ : state) {
        LoopbackPair pair;
        std::thread feeder(Feed, pair.listener, std::cref(bytes));
        CSocketKX socket(loopback, pair.port, 30000);
        int received = 0;
        // Stops early if the socket closes; when no whole message is ready it waits for more data
        // instead of spinning.
        while (received < kMessages && socket.IsOpen()) {
            if (socket.ReceiveMessage()) {
                ++received;
            } else {
                socket.WaitForData(10);
            }
        }
        // The feeder has already sent everything or failed, so joining after the close does not
        // block on the reader.
        socket.Close("Destructor");
        feeder.join();
        // A short count marks the run as failed instead of reporting a time for less work.
        if (received != kMessages) {
            state.SkipWithError("messages lost");
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_SocketKXReceive100k)->Unit(benchmark::kMillisecond);

// A baseline over the same bytes: a plain recv into a 64 KiB buffer with no framing, ending once
// the byte total is reached or recv returns 0 or an error.
void BM_PlainRecvLoop100k(benchmark::State& state) {
    const std::vector<uint8_t> bytes = SmallMessages();
    for (auto _ : state) {
        LoopbackPair pair;
        std::thread feeder(Feed, pair.listener, std::cref(bytes));
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(pair.port);
        connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        std::vector<uint8_t> buffer(65536);
        size_t total = 0;
        while (total < bytes.size()) {
            const ssize_t n = recv(s, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                break;
            }
            total += static_cast<size_t>(n);
        }
        close(s);
        feeder.join();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_PlainRecvLoop100k)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vortiq

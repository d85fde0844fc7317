// A message view over arbitrary received bytes, read the way each receiver of the
// launcher reads it, then walked by a script taken from the bytes behind the message.

#include "core/KXMsg.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace vortiq;

namespace {

// Aborts on a false condition, which the fuzzer records as a crash for the input.
void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Every read leaves the cursor where the payload still holds what it consumed.
void CheckText(const CKXMSG& message, bool ok, const std::string& text) {
    // A failed read proves nothing about the text, so only a successful read is held to the
    // payload length.
    if (ok) {
        Check(text.size() <= static_cast<uint32_t>(message.GetLength()));
    }
}

void ReadChallenge(const uint8_t* data, uint32_t size) {
    CKXMSG answer(data, size);
    std::string challenge;
    CheckText(answer, answer.ReadString(&challenge), challenge);
}

void ReadVersion(const uint8_t* data, uint32_t size) {
    CKXMSG answer(data, size);
    std::string text;
    int32_t number = -1;
    CheckText(answer, answer.ReadString(&text), text);
    answer.ReadLong(&number);
}

// The fields are read in a fixed order (byte, byte, string, short, byte, byte) and only the
// string's result is checked, so each later read starts wherever the earlier reads left the
// cursor.
void ReadGatewayAnswer(const uint8_t* data, uint32_t size) {
    CKXMSG answer(data, size);
    uint8_t found = 0, unused = 0, portOpen = 0, relay = 0;
    uint16_t port = 0;
    std::string address;
    answer.ReadByte(&found);
    answer.ReadByte(&unused);
    CheckText(answer, answer.ReadString(&address), address);
    answer.ReadShort(&port);
    answer.ReadByte(&portOpen);
    answer.ReadByte(&relay);
}

void ReadFileHeaders(const uint8_t* data, uint32_t size) {
    CKXMSG answer(data, size);
    const uint8_t* payload = answer.GetData();
    // The payload must hold at least 8 bytes before the two 4-byte little-endian reads at offsets
    // 0 and 4. Volatile keeps the compiler from dropping those reads.
    if (payload && answer.GetLength() >= 8) {
        // What the downloads read straight from the payload: size, piece length.
        volatile uint32_t total = ReadLE32(payload);
        volatile uint32_t piece = ReadLE32(payload + 4);
        (void)total;
        (void)piece;
    }
    // A clone must compare equal to its source and have the same total size.
    std::unique_ptr<CKXMSG> copy = answer.Clone();
    if (copy) {
        Check(copy->IsSameAs(answer));
        Check(copy->GetTotalSize() == answer.GetTotalSize());
    }
}

void RunScript(const uint8_t* data, uint32_t size, const uint8_t* script, uint32_t steps) {
    CKXMSG message(data, size);
    for (uint32_t i = 0; i < steps; ++i) {
        const uint8_t op = script[i];
        // The low three bits of each script byte pick the operation. The higher bits serve as its
        // argument.
        switch (op % 8) {
        case 0: {
            uint8_t value = 0;
            message.ReadByte(&value);
            break;
        }
        case 1: {
            uint16_t value = 0;
            // Bit 0x80 sends the short to a null target. For example, 0x81 is 129, 129 % 8 is 1,
            // and the high bit is set.
            message.ReadShort(op & 0x80 ? nullptr : &value);
            break;
        }
        case 2: {
            uint32_t value = 0;
            message.ReadLong(&value);
            break;
        }
        case 3: {
            int32_t value = 0;
            message.ReadLong(&value);
            break;
        }
        case 4: {
            // For example, 0x2C is 44, 44 % 8 is 4 and 44 >> 3 is 5, so 5 bytes are read. The
            // count ranges from 0 to 31, and the extra byte gives even a count of 0 a buffer.
            const uint32_t count = op >> 3;
            std::unique_ptr<uint8_t[]> bytes(new uint8_t[count + 1]);
            message.ReadBytes(bytes.get(), count);
            break;
        }
        case 5: {
            std::string text;
            CheckText(message, message.ReadString(&text), text);
            break;
        }
        case 6:
            message.Rewind();
            break;
        default: {
            const uint8_t* header = message.GetHeader();
            // The length field at header offset 4 must always match the length that the view
            // reports.
            Check(ReadLE32(header + 4) == static_cast<uint32_t>(message.GetLength()));
            break;
        }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > CKXMSG::kMaxPayload) {
        return -1;
    }
    const auto blockSize = static_cast<uint32_t>(size);
    ReadChallenge(data, blockSize);
    ReadVersion(data, blockSize);
    ReadGatewayAnswer(data, blockSize);
    ReadFileHeaders(data, blockSize);
    // The bytes past the message, if any, script a free walk over it.
    CKXMSG view(data, blockSize);
    // A view whose code and query ID are both 0xFFFF gets no script. For any other view, every
    // byte past its total size becomes script steps.
    if (view.GetCode() != 0xFFFF || view.GetQueryId() != 0xFFFF) {
        const uint32_t used = view.GetTotalSize();
        RunScript(data, used, data + used, blockSize - used);
    }
    return 0;
}

/*
 * Builds the login message that answers the gateway's challenge. The challenge and password are
 * each zero-padded to whole 16-byte blocks, and one block is enciphered under the password key.
 * The result goes into the message between fixed numbers and the login name.
 */
#include "remote/LoginMessage.h"

#include "core/KXCode.h"
#include "remote/PadToBlock.h"

namespace vortiq {
namespace {

constexpr uint32_t kLoginMagic = 344;
constexpr uint32_t kLoginTrailer = 2;
constexpr uint32_t kLoginSizeHint = 256;

} // namespace

CipherBlock EncipherChallenge(const std::string& challenge, const std::string& password) {
    // A 20-byte password pads to 32 bytes, but only the first 16 reach SetKey; likewise only one
    // challenge block is enciphered.
    const std::vector<uint8_t> key = PadToBlock(password, 0);
    const std::vector<uint8_t> block = PadToBlock(challenge, 0);
    CKXCode cipher;
    CipherBlock result{};
    // With these fixed sizes neither call can fail.
    cipher.SetKey(key.data(), 16, 16);
    cipher.EncryptBlock(block.data(), result.data());
    return result;
}

std::unique_ptr<CKXMSG> BuildLoginMessage(uint32_t clientType, const std::string& loginName,
                                          const std::string& challenge, const std::string& password,
                                          const std::vector<std::string>& extraTexts) {
    const CipherBlock answer = EncipherChallenge(challenge, password);
    auto message = std::make_unique<CKXMSG>(0, kMsgLogin, kLoginSizeHint, true);
    // The && chain stops at the first failed write.
    bool ok = message->WriteLong(kLoginMagic) && message->WriteLong(clientType) &&
              message->WriteString(loginName) &&
              message->WriteLong(static_cast<uint32_t>(answer.size())) &&
              message->WriteBytes(answer.data(), static_cast<uint32_t>(answer.size())) &&
              message->WriteLong(kLoginTrailer);
    // Once ok is false, no further text is written.
    for (const std::string& text : extraTexts) {
        ok = ok && message->WriteString(text);
    }
    // Any failed write drops the whole message.
    return ok ? std::move(message) : nullptr;
}

} // namespace vortiq

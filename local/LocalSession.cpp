// The session half of the server object: connecting to a System and logging in.

#include "local/AddressHelpers.h"
#include "local/KXQuery.h"
#include "local/KXServer.h"
#include "remote/LoginMessage.h"

namespace vortiq {
namespace {

constexpr char kLocalLoginName[] = "Local Config";

} // namespace

bool CKXServer::ConnectLocal(uint32_t address, uint16_t port, int32_t clientType) {
    if (!m_pSessionSocket) {
        return false;
    }
    if (m_pSessionSocket->IsConnected()) {
        m_pSessionSocket->Disconnect();
    }
    SocketAddressIn system;
    MakeSocketAddress(&system, 0, 0, 0, 0, port);
    system.address = address; // already in network order
    m_systemAddress = system;
    if (!m_pSessionSocket->Connect(m_systemAddress, kInvalidSocket, nullptr)) {
        return false;
    }
    CKXQuery query;
    CKXMSG request(0, kMsgChallengeRequest);
    CKXMSG* answer = nullptr;
    if (!query.Ask(&answer, request)) {
        m_pSessionSocket->Disconnect();
        return false;
    }
    // A challenge answer without a readable text still gets a login, with an empty
    // challenge; the System then decides.
    std::string challenge;
    answer->ReadString(&challenge);
    return Login(challenge, m_strPassword, clientType, kLocalLoginName);
}

bool CKXServer::Login(const std::string& challenge, const std::string& password, int32_t clientType,
                      const std::string& loginName) {
    const std::unique_ptr<CKXMSG> request =
        BuildLoginMessage(static_cast<uint32_t>(clientType), loginName, challenge, password,
                          {m_strAdapterAddress, std::string()});
    if (!request) {
        return false;
    }
    CKXQuery query;
    query.SetTimeout(kLoginTimeoutMs);
    CKXMSG* answer = nullptr;
    // The System's rejection (13) fails the wait as soon as it arrives, like any answer
    // other than the acceptance.
    return query.Ask(&answer, *request);
}

} // namespace vortiq

#pragma once

#include "platform/Sockets.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vortiq {

class CProcess;

// The protocol record that goes with the socket to the client in the pipe form. Its
// content means something only to Windows Sockets; here it travels as zero bytes.
constexpr size_t kProtocolRecordSize = 372;

// Closes this process's handle of a socket that a client program now shares, with
// close() only. A shutdown would act on the connection itself and end it for the client
// too; a close only drops this process's reference to it.
bool CloseHandedOverSocket(SocketHandle s);

// A duplicate of s, numbered 3 or above, that a started program inherits (it is not
// close-on-exec); kInvalidSocket with the error kept for GetSocketError() on failure.
SocketHandle DuplicateForInheritance(SocketHandle s);

// The inherited-handle form in one call: starts path with the switches followed by
// "/SOCKET:<n>", n being a duplicate of the session socket that the client inherits. The
// duplicate is closed here once the client runs (or could not be started); the session
// socket itself stays open and untouched. False with the reason in errorText.
bool StartWithInheritedSocket(const std::string& path, std::vector<std::string> switches,
                              SocketHandle session, CProcess* client, std::string* errorText);

// The pipe form: a Unix-domain stream socket at <runtime dir>/pipe-%08X, readable and
// writable by this user only, through which the started client collects the session
// socket. Create it, start the client with "/SOCKFILE:" and GetPath(), then HandOver.
// Close (or the destructor) removes it.
class CHandOverPipe {
public:
    // Bounds of the two waits: the client to connect, and the client to close its end
    // after it has taken the record. Both end early when the client exits.
    static constexpr uint32_t kConnectWaitMs = 10000;
    static constexpr uint32_t kFlushWaitMs = 10000;

    CHandOverPipe() = default;
    ~CHandOverPipe();
    CHandOverPipe(const CHandOverPipe&) = delete;
    CHandOverPipe& operator=(const CHandOverPipe&) = delete;

    // Creates the socket file named from id and listens on it. Fails, with the reason in
    // errorText, when the runtime folder is not usable or the name is already taken.
    bool Create(uint32_t id, std::string* errorText);
    const std::string& GetPath() const { return m_strPath; }

    // Waits for a connection from the client or one of its descendants run by this user;
    // any other connection is closed and the wait goes on. Then sends the protocol record
    // with the session socket attached in one message, shuts this side for writing and
    // waits until the client has closed its end. True once the client was given the
    // socket. False, with the reason in errorText, when no client connected in time, the
    // client exited first, or the send failed. Never waits longer than the two bounds.
    bool HandOver(SocketHandle session, CProcess& client, std::string* errorText);

    // Closes the listening socket and removes its file.
    void Close();

private:
    int m_hListen = -1;
    std::string m_strPath;
};

} // namespace vortiq

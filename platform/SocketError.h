#pragma once

#include <string>

namespace vortiq {

// Windows Sockets error codes, so every socket failure reads the same on every platform.
enum WsaError : int {
    kWsaNoError = 0,
    kWsaInterrupted = 10004,
    kWsaBadHandle = 10009,
    kWsaAccessDenied = 10013,
    kWsaFault = 10014,
    kWsaInvalidArgument = 10022,
    kWsaTooManyFiles = 10024,
    kWsaWouldBlock = 10035,
    kWsaInProgress = 10036,
    kWsaAlready = 10037,
    kWsaNotSocket = 10038,
    kWsaDestAddrRequired = 10039,
    kWsaMessageSize = 10040,
    kWsaProtoType = 10041,
    kWsaNoProtoOption = 10042,
    kWsaProtoNotSupported = 10043,
    kWsaSocketTypeNotSupported = 10044,
    kWsaOpNotSupported = 10045,
    kWsaPfNotSupported = 10046,
    kWsaAfNotSupported = 10047,
    kWsaAddrInUse = 10048,
    kWsaAddrNotAvailable = 10049,
    kWsaNetDown = 10050,
    kWsaNetUnreachable = 10051,
    kWsaNetReset = 10052,
    kWsaConnAborted = 10053,
    kWsaConnReset = 10054,
    kWsaNoBuffers = 10055,
    kWsaIsConnected = 10056,
    kWsaNotConnected = 10057,
    kWsaShutdown = 10058,
    kWsaTooManyRefs = 10059,
    kWsaTimedOut = 10060,
    kWsaConnRefused = 10061,
    kWsaLoop = 10062,
    kWsaNameTooLong = 10063,
    kWsaHostDown = 10064,
    kWsaHostUnreachable = 10065,
    kWsaNotEmpty = 10066,
    kWsaProcessLimit = 10067,
    kWsaUsers = 10068,
    kWsaDiskQuota = 10069,
    kWsaStale = 10070,
    kWsaRemote = 10071,
    kWsaHostNotFound = 11001,
    kWsaTryAgain = 11002,
    kWsaNoRecovery = 11003,
    kWsaNoData = 11004,
};

// The Windows Sockets code of the same meaning as a POSIX errno value.
int WsaErrorFromErrno(int err);

// The Windows Sockets code of a getaddrinfo() failure (EAI_* value).
int WsaErrorFromLookup(int eaiError);

// The text of a Windows Sockets code; "Unknown." for any code without one.
const char* SocketErrorText(int code);

// The calling thread's last socket error, as the platform's socket calls left it.
int GetLastSocketError();
void SetLastSocketError(int code);

// Takes the calling thread's last socket error: stores its code when a place is
// given and returns its text.
std::string GetSocketError(int* code = nullptr);

} // namespace vortiq

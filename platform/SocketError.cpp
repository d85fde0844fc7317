/*
 * Turns POSIX errno values and getaddrinfo results into Windows Sockets error numbers, remembers
 * the last such number for each thread, and gives an English text for a number. A failing caller
 * maps its error with WsaErrorFromErrno or WsaErrorFromLookup and stores it with
 * SetLastSocketError. Later code on the same thread reads it back with GetLastSocketError or
 * GetSocketError. Texts come from the kTexts table by a search on the code.
 */
#include "platform/SocketError.h"

#include <cerrno>
#include <netdb.h>

namespace vortiq {
namespace {

// Each thread starts at kWsaNoError and sees only what it set itself, so a socket failure on one
// thread never replaces another thread's last error.
thread_local int t_lastError = kWsaNoError;

struct ErrorText {
    int code;
    const char* text;
};

// Every code appears once, though 10102 and 10110 share the text "No more results.", so a lookup
// by code is unambiguous and the order of the entries does not matter.
constexpr ErrorText kTexts[] = {
    {10004, "Interrupted function call."},
    {10009, "File handle is not valid."},
    {10013, "Permission denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Resource temporarily unavailable."},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on nonsocket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Network dropped connection on reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send after socket shutdown."},
    {10059, "Too many references."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10062, "Cannot translate name."},
    {10063, "Name too long."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10066, "Directory not empty."},
    {10067, "Too many processes."},
    {10068, "User quota exceeded."},
    {10069, "Disk quota exceeded."},
    {10070, "Stale file handle reference."},
    {10071, "Item is remote."},
    {10091, "Network subsystem is unavailable."},
    {10092, "Winsock.dll version out of range."},
    {10093, "Successful WSAStartup not yet performed."},
    {10101, "Graceful shutdown in progress."},
    {10102, "No more results."},
    {10103, "Call has been canceled."},
    {10104, "Procedure call table is invalid."},
    {10105, "Service provider is invalid."},
    {10106, "Service provider failed to initialize."},
    {10107, "System call failure."},
    {10108, "Service not found."},
    {10109, "Class type not found."},
    {10110, "No more results."},
    {10111, "Call was canceled."},
    {10112, "Database query was refused."},
    {11001, "Host not found."},
    {11002, "Nonauthoritative host not found."},
    {11003, "This is a nonrecoverable error."},
    {11004, "Valid name, no data record of requested type."},
    {11005, "QOS receivers."},
    {11006, "QOS senders."},
    {11007, "No QOS senders."},
    {11008, "QOS no receivers."},
    {11009, "QOS request confirmed."},
    {11010, "QOS admission error."},
    {11011, "QOS policy failure."},
    {11012, "QOS bad style."},
    {11013, "QOS bad object."},
    {11014, "QOS traffic control error."},
    {11015, "QOS generic error."},
    {11016, "QOS service type error."},
    {11017, "QOS flowspec error."},
    {11018, "Invalid QOS provider buffer."},
    {11019, "Invalid QOS filter style."},
    {11020, "Invalid QOS filter type."},
    {11021, "Incorrect QOS filter count."},
    {11022, "Invalid QOS object length."},
    {11023, "Incorrect QOS flow count."},
    {11024, "Unrecognized QOS object."},
    {11025, "Invalid QOS policy object."},
    {11026, "Invalid QOS flow descriptor."},
    {11027, "Invalid QOS provider-specific flowspec."},
    {11028, "Invalid QOS provider-specific filterspec."},
    {11029, "Invalid QOS shape discard mode object."},
    {11030, "Invalid QOS shaping rate object."},
    {11031, "Reserved policy QOS element type."},
};

} // namespace

int WsaErrorFromErrno(int err) {
    // Several errno values fold into one code: EACCES and EPERM both give kWsaAccessDenied, and
    // EMFILE and ENFILE both give kWsaTooManyFiles.
    switch (err) {
    case 0:
        return kWsaNoError;
    case EINTR:
        return kWsaInterrupted;
    case EBADF:
        return kWsaBadHandle;
    case EACCES:
    case EPERM:
        return kWsaAccessDenied;
    case EFAULT:
        return kWsaFault;
    case EINVAL:
        return kWsaInvalidArgument;
    case EMFILE:
    case ENFILE:
        return kWsaTooManyFiles;
    // Where EWOULDBLOCK equals EAGAIN, a second case label of the same value would not compile, so
    // it is listed only when the two differ; either way both give kWsaWouldBlock.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return kWsaWouldBlock;
    case EINPROGRESS:
        return kWsaInProgress;
    case EALREADY:
        return kWsaAlready;
    case ENOTSOCK:
        return kWsaNotSocket;
    case EDESTADDRREQ:
        return kWsaDestAddrRequired;
    case EMSGSIZE:
        return kWsaMessageSize;
    case EPROTOTYPE:
        return kWsaProtoType;
    case ENOPROTOOPT:
        return kWsaNoProtoOption;
    case EPROTONOSUPPORT:
        return kWsaProtoNotSupported;
    case ESOCKTNOSUPPORT:
        return kWsaSocketTypeNotSupported;
    case EOPNOTSUPP:
        return kWsaOpNotSupported;
    case EPFNOSUPPORT:
        return kWsaPfNotSupported;
    case EAFNOSUPPORT:
        return kWsaAfNotSupported;
    case EADDRINUSE:
        return kWsaAddrInUse;
    case EADDRNOTAVAIL:
        return kWsaAddrNotAvailable;
    case ENETDOWN:
        return kWsaNetDown;
    case ENETUNREACH:
        return kWsaNetUnreachable;
    case ENETRESET:
        return kWsaNetReset;
    case ECONNABORTED:
        return kWsaConnAborted;
    case ECONNRESET:
    // A write to a peer that has closed (EPIPE) is reported the same as a reset connection.
    case EPIPE:
        return kWsaConnReset;
    case ENOBUFS:
    // Running out of memory is reported as a lack of buffer space.
    case ENOMEM:
        return kWsaNoBuffers;
    case EISCONN:
        return kWsaIsConnected;
    case ENOTCONN:
        return kWsaNotConnected;
    case ESHUTDOWN:
        return kWsaShutdown;
    case ETOOMANYREFS:
        return kWsaTooManyRefs;
    case ETIMEDOUT:
        return kWsaTimedOut;
    case ECONNREFUSED:
        return kWsaConnRefused;
    case ELOOP:
        return kWsaLoop;
    case ENAMETOOLONG:
        return kWsaNameTooLong;
    case EHOSTDOWN:
        return kWsaHostDown;
    case EHOSTUNREACH:
        return kWsaHostUnreachable;
    case ENOTEMPTY:
        return kWsaNotEmpty;
    case EUSERS:
        return kWsaUsers;
    case EDQUOT:
        return kWsaDiskQuota;
    case ESTALE:
        return kWsaStale;
    case EREMOTE:
        return kWsaRemote;
    default:
        // Anything without a socket meaning is a failed system call.
        return 10107;
    }
}

// Maps the value that getaddrinfo returns, not errno, and 0 means the lookup succeeded. EAI_NONAME
// and EAI_SERVICE both read as host not found.
int WsaErrorFromLookup(int eaiError) {
    switch (eaiError) {
    case 0:
        return kWsaNoError;
    case EAI_NONAME:
    case EAI_SERVICE:
        return kWsaHostNotFound;
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return kWsaNoData;
    case EAI_AGAIN:
        return kWsaTryAgain;
    case EAI_FAIL:
        return kWsaNoRecovery;
    case EAI_MEMORY:
        return kWsaNoBuffers;
    // EAI_SYSTEM puts the real cause in errno, so this must run before any other call can change
    // errno; for example, errno ECONNREFUSED gives kWsaConnRefused.
    case EAI_SYSTEM:
        return WsaErrorFromErrno(errno);
    default:
        // Any other lookup failure, such as EAI_BADFLAGS, counts as not recoverable.
        return kWsaNoRecovery;
    }
}

// A linear search over the table that always returns a static string, never null, and "Unknown."
// for any code not listed, such as 12345.
const char* SocketErrorText(int code) {
    for (const ErrorText& entry : kTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    return "Unknown.";
}

int GetLastSocketError() {
    return t_lastError;
}

// Overwrites only the calling thread's value, and nothing here resets it, so an old value stays
// until the thread sets another.
void SetLastSocketError(int code) {
    t_lastError = code;
}

// code may be null when only the text is wanted; both results come from the same read of the
// thread's value.
std::string GetSocketError(int* code) {
    if (code) {
        *code = t_lastError;
    }
    return SocketErrorText(t_lastError);
}

} // namespace vortiq

/*
 * Maps two socket operations onto Winsock or POSIX calls, narrowing the shared handle type back to
 * the system's own; the results of the calls are not reported.
 */
#include "platform/sockets.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace platform {

#ifdef _WIN32
using SystemSocket = SOCKET;
#else
using SystemSocket = int;
#endif

void ShutdownSending(SocketHandle socket) {
#ifdef _WIN32
    ::shutdown(static_cast<SystemSocket>(socket), SD_SEND);
#else
    ::shutdown(static_cast<SystemSocket>(socket), SHUT_WR);
#endif
}

// Call it before bind, since the address check made there is what these options change.
void ListenAlone(SocketHandle socket) {
    int on = 1;
#ifdef _WIN32
    setsockopt(static_cast<SystemSocket>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&on), sizeof(on));
#else
    setsockopt(static_cast<SystemSocket>(socket), SOL_SOCKET, SO_REUSEADDR,
               reinterpret_cast<const char*>(&on), sizeof(on));
#endif
}

}  // namespace platform

// What differs between the platforms' sockets for a server on top of a library that owns them.
#pragma once

#include <cstdint>

namespace platform {

// A socket as the system knows it (a SOCKET on Windows, a descriptor elsewhere), widened.
using SocketHandle = std::intptr_t;

// Sends no more: the peer reads what was sent, then the end.
void ShutdownSending(SocketHandle socket);
// Only this process may listen on the address: Windows' exclusive use; elsewhere the reuse of an
// address whose earlier connections are closing, with no SO_REUSEPORT to share it.
void ListenAlone(SocketHandle socket);

}  // namespace platform

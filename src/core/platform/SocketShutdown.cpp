/*
 * Controls how a connected socket ends and peeks at what its peer has sent, with direct system
 * calls on the descriptor. The descriptor stays open throughout; closing it is left to the caller.
 */
#include "core/platform/SocketShutdown.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <cerrno>
#include <sys/socket.h>
#endif

namespace SocketShutdown {

bool shutdownWrite(qintptr descriptor)
{
    if (descriptor < 0)
        return false;
#ifdef Q_OS_WIN
    return ::shutdown(SOCKET(descriptor), SD_SEND) == 0;
#else
    return ::shutdown(int(descriptor), SHUT_WR) == 0;
#endif
}

bool dropUnsentOnClose(qintptr descriptor)
{
    if (descriptor < 0)
        return false;
    linger reset {};
    // Lingering switched on with a time of zero is what turns a close into a reset; with it off,
    // the close would send the rest in the background.
    reset.l_onoff = 1;
    reset.l_linger = 0;
#ifdef Q_OS_WIN
    return ::setsockopt(SOCKET(descriptor), SOL_SOCKET, SO_LINGER,
                        reinterpret_cast<const char*>(&reset), sizeof reset) == 0;
#else
    return ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &reset, sizeof reset) == 0;
#endif
}

PeerInput peerInput(qintptr descriptor)
{
    if (descriptor < 0)
        return PeerInput::Nothing;
    char byte = 0;
#ifdef Q_OS_WIN
    // The sockets are non-blocking, so the peek does not wait.
    const int got = ::recv(SOCKET(descriptor), &byte, 1, MSG_PEEK);
    const int error = got < 0 ? ::WSAGetLastError() : 0;
    const bool later = error == WSAEWOULDBLOCK || error == WSAEINTR;
#else
    // MSG_DONTWAIT keeps this one call from blocking whatever the socket's mode, and MSG_PEEK
    // leaves the byte for the real reader.
    const ssize_t got = ::recv(int(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    const bool later = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
#endif
    if (got > 0)
        return PeerInput::Bytes;
    // Zero means an orderly end, and it shows only once the bytes sent before it have been read.
    if (got == 0)
        return PeerInput::Ended;
    return later ? PeerInput::Nothing : PeerInput::Failed;
}

} // namespace SocketShutdown

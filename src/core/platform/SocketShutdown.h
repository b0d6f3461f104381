#pragma once

#include <QtGlobal>

// Half-closes a connected socket: the peer reads the end of what was sent, and
// this side can still read (and drop) what the peer goes on sending. Closing a
// socket that has unread input instead resets the connection, and the peer may
// lose the reply that explains why.
namespace SocketShutdown {
bool shutdownWrite(qintptr descriptor);

// Makes the next close of the socket reset the connection: what the kernel still holds to
// send goes with it instead of being sent on, unaccounted, to a peer that takes nothing.
bool dropUnsentOnClose(qintptr descriptor);

// What waits to be read on a connected socket, looked at without reading it. A peer that
// half-closed (Ended) sends nothing more but may still take what it is sent; one whose
// connection failed or was reset (Failed) takes nothing either.
enum class PeerInput { Bytes, Nothing, Ended, Failed };
PeerInput peerInput(qintptr descriptor);
}

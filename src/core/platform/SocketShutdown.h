#pragma once

#include <QtGlobal>

// Half-closes a connected socket: the peer reads the end of what was sent, and
// this side can still read (and drop) what the peer goes on sending. Closing a
// socket that has unread input instead resets the connection, and the peer may
// lose the reply that explains why.
namespace SocketShutdown {
bool shutdownWrite(qintptr descriptor);
}

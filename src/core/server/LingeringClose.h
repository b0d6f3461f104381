#pragma once

class QAbstractSocket;

// Ends a connection so that the peer gets the whole reply: sends what is still
// buffered, then half-closes and drops whatever the peer goes on sending until it
// closes its side, or aborts after `lingerMs`. A plain close with unread input
// would reset the connection and could take the reply with it.
namespace LingeringClose {
void start(QAbstractSocket* socket, int lingerMs);
}

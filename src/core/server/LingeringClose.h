#pragma once

class QAbstractSocket;

// Ends a connection so that the peer gets the whole reply: sends what is still
// buffered, then half-closes and drops whatever the peer goes on sending until it
// closes its side and has taken what the kernel held for it, or lets it go after
// `lingerMs`. A plain close with unread input would reset the connection and could
// take the reply with it.
namespace LingeringClose {
void start(QAbstractSocket* socket, int lingerMs);

// Ends this side's sending once everything has been handed to the kernel, so that a peer
// reading till the end is told it as soon as it has taken the rest. Once only.
void endSending(QAbstractSocket* socket);

// Closes at once. A peer still `owed` part of a reply, or for which the socket or the
// kernel still hold bytes, gets none of the rest: the connection is reset, rather than the
// kernel going on sending, uncounted, after the close to a peer that may take nothing.
void letGo(QAbstractSocket* socket, bool owed = false);
}

#pragma once

#include <QtGlobal>

class QAbstractSocket;

// When the bytes of a connection came in. The command server reads its connections on the
// GUI thread, which a loaded machine may hold for seconds, so several requests sent seconds
// apart can be read at one moment: a thread of its own notes how many bytes each watched
// connection had received each time some came, and a request read late still takes the
// time its last byte arrived. Where the system does not tell (other than Linux), and for a
// connection not watched, the time of the question stands.
namespace ArrivalClock {

// Starts noting arrivals; a server calls it before it listens, so that the system stamps
// the first connection's packets too.
void begin();

// From now on notes when bytes come on the socket (a connected TCP socket), until it is
// destroyed. What it had received before is taken as come when the
// system says its last packet came, or now.
void watch(QAbstractSocket* socket);

// The clock of arrivals: microseconds since the epoch as the wall clock stood when the
// program first asked, run on by a clock that never goes back, so that a wall clock set
// back or forward meanwhile moves no moment against another. Whatever is to be ordered
// against an arrival (a device's blocks against a mark) takes its moment from it too:
// within one millisecond a request and a block are still told apart.
qint64 nowUs();

// What the wall clock shows for the moment us (on nowUs): for what a user reads as a time
// of day (a record's name, its header's start), which follows the wall clock as it is set.
qint64 wallUs(qint64 us);

// When (nowUs) the last byte of a request read from the socket came, given how many bytes
// after it the reader already holds: read from the socket (in its own buffer or the
// socket's) and not yet taken apart. Where the system stamped the packet as it came in,
// that stamp, else the moment the bytes were first noted.
qint64 arrivalUs(const QAbstractSocket* socket, qint64 heldAfter);

// Whether every byte the watched socket has received so far has its moment noted.
bool noted(const QAbstractSocket* socket);

} // namespace ArrivalClock

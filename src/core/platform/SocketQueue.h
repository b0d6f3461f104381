#pragma once

#include <QtGlobal>

// What a connected socket has handed to the kernel and the peer has not yet
// acknowledged. On a slow link the kernel may hold megabytes of a reply long after
// the program's own buffer is empty.
namespace SocketQueue {
// Whether the system tells what its queues hold; where it does not, both counts below
// are 0.
bool tells();
// Bytes still queued, or 0 where the system does not tell.
qint64 unsentBytes(qintptr descriptor);
// Bytes the peer has sent that the kernel holds and the program has not yet read: a
// thread held by other work reads them late.
qint64 unreadBytes(qintptr descriptor);
}

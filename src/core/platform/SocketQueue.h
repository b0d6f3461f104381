#pragma once

#include <QtGlobal>

// What a connected socket has handed to the kernel and the peer has not yet
// acknowledged. On a slow link the kernel may hold megabytes of a reply long after
// the program's own buffer is empty.
namespace SocketQueue {
// Bytes still queued, or 0 where the system does not tell.
qint64 unsentBytes(qintptr descriptor);
}

/*
 * Asks the kernel by ioctl how many bytes wait in a socket's send or receive queue; elsewhere than
 * on Linux no call is made.
 */
#include "core/platform/SocketQueue.h"

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace SocketQueue {

namespace {

#ifdef Q_OS_LINUX
constexpr unsigned long Unsent = SIOCOUTQ;
constexpr unsigned long Unread = SIOCINQ;
#else
constexpr unsigned long Unsent = 0;
constexpr unsigned long Unread = 0;
#endif

qint64 queued(qintptr descriptor, [[maybe_unused]] unsigned long request)
{
#ifdef Q_OS_LINUX
    int bytes = 0;
    // A negative descriptor or a failed call falls through to 0, which callers cannot tell from an
    // empty queue.
    if (descriptor >= 0 && ::ioctl(int(descriptor), request, &bytes) == 0)
        return bytes;
#else
    Q_UNUSED(descriptor);
#endif
    return 0;
}

} // namespace

bool tells()
{
#ifdef Q_OS_LINUX
    return true;
#else
    return false;
#endif
}

qint64 unsentBytes(qintptr descriptor)
{
    return queued(descriptor, Unsent);
}

qint64 unreadBytes(qintptr descriptor)
{
    return queued(descriptor, Unread);
}

} // namespace SocketQueue

#include "core/platform/SocketQueue.h"

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace SocketQueue {

bool tells()
{
#ifdef Q_OS_LINUX
    return true;
#else
    return false;
#endif
}

namespace {

qint64 queued(qintptr descriptor, [[maybe_unused]] unsigned long request)
{
#ifdef Q_OS_LINUX
    int bytes = 0;
    if (descriptor >= 0 && ::ioctl(int(descriptor), request, &bytes) == 0)
        return bytes;
#else
    Q_UNUSED(descriptor);
#endif
    return 0;
}

} // namespace

qint64 unsentBytes(qintptr descriptor)
{
#ifdef Q_OS_LINUX
    return queued(descriptor, SIOCOUTQ);
#else
    return queued(descriptor, 0);
#endif
}

qint64 unreadBytes(qintptr descriptor)
{
#ifdef Q_OS_LINUX
    return queued(descriptor, SIOCINQ);
#else
    return queued(descriptor, 0);
#endif
}

} // namespace SocketQueue

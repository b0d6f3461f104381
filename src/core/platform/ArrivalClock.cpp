#include "core/platform/ArrivalClock.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#ifdef Q_OS_LINUX
#include <deque>
#include <thread>
#include <unordered_map>
#include <utility>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

qint64 wallNowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A clock that never goes back; on Linux it also counts a suspended machine's sleep, as
// the wall clock does.
qint64 steadyUs()
{
#ifdef Q_OS_LINUX
    timespec now {};
    if (::clock_gettime(CLOCK_BOOTTIME, &now) == 0)
        return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
#endif
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Microseconds since the epoch as the wall clock stood when first asked, run on by
// steadyUs.
qint64 epochUs()
{
    static const qint64 offset = wallNowUs() - steadyUs();
    return offset;
}

// How far the wall clock has been set from the arrival clock (0 until it is stepped): the
// setting last seen and until when, and the setting before it with when that one was last
// seen. The system stamps a packet by the wall clock as it then stood; one that came
// before a step and is read after it (on a loaded machine) lies as far off as the step.
// The setting is looked at by the moments taken, at most every SeeSettingUs, so the one
// before a step was seen shortly before it. olderSeen is when the setting before the
// previous one was last seen (0: the previous one is the first).
struct WallSetting
{
    std::atomic<qint64> shift {0};
    std::atomic<qint64> seen {0};
    std::mutex lock;
    qint64 since = 0;
    bool stepped = false;
    qint64 previous = 0;
    qint64 previousSeen = 0;
    qint64 olderSeen = 0;
};

WallSetting& wallSetting()
{
    static WallSetting setting;
    return setting;
}

// The wall clock read between two reads of the clock that never goes back: its setting is
// not judged when the thread was held between them, which would look like a step.
constexpr qint64 SettingReadUs = 200;
// Smaller differences are the reads' own spread, not a step.
constexpr qint64 StepUs = 1000;
// Most moments are taken far more often (every block of every device): they read only the
// clock that never goes back.
constexpr qint64 SeeSettingUs = 10000;

// Looks at the wall clock's setting as the moment taken at before stands; false when the
// thread was held between the reads.
bool seeSetting(qint64 before)
{
    const qint64 wall = wallNowUs();
    const qint64 after = steadyUs();
    if (after - before > SettingReadUs)
        return false;
    const qint64 moment = before + epochUs();
    const qint64 shift = wall - moment;
    WallSetting& setting = wallSetting();
    if (std::abs(shift - setting.shift.load()) > StepUs) {
        const std::lock_guard<std::mutex> locked(setting.lock);
        // A thread held after its reads brings an older setting: the newer one stays.
        if (moment < setting.since)
            return true;
        if (std::abs(shift - setting.shift.load()) > StepUs) {
            setting.since = moment;
            setting.previous = setting.shift.load();
            setting.olderSeen = setting.previousSeen;
            setting.previousSeen = setting.seen.load();
            setting.stepped = true;
            setting.shift.store(shift);
            setting.seen.store(moment);
            return true;
        }
    }
    qint64 seen = setting.seen.load();
    while (seen < moment && !setting.seen.compare_exchange_weak(seen, moment)) {
    }
    return true;
}

qint64 nowUs()
{
    const qint64 before = steadyUs();
    const qint64 moment = before + epochUs();
    if (moment - wallSetting().seen.load(std::memory_order_relaxed) >= SeeSettingUs)
        seeSetting(before);
    return moment;
}

// The moment now, with the wall clock's setting seen as it stands (read again when the
// thread was held between the reads).
qint64 nowSeenUs()
{
    for (int tries = 0;; ++tries) {
        const qint64 before = steadyUs();
        if (seeSetting(before) || tries == 3)
            return before + epochUs();
    }
}

#ifdef Q_OS_LINUX
// A moment the system stamped on the wall clock (a packet's arrival), on nowUs: by the
// wall clock's setting now, unless that puts it before the earlier setting was last seen
// or after now: then it came before the step, by the earlier setting, if that puts it
// after the setting before that was last seen and not after now. A stamp neither explains came before both (the clock
// was set twice while the packet waited, as forth and back): it is taken as come when the
// setting before them was last seen, off by no more than it waited, not by the steps.
// Never after now.
qint64 fromWallUs(qint64 stampUs)
{
    const qint64 now = nowSeenUs();
    WallSetting& setting = wallSetting();
    const std::lock_guard<std::mutex> locked(setting.lock);
    qint64 moment = stampUs - setting.shift.load();
    if (setting.stepped && (moment < setting.previousSeen || moment > now)) {
        const qint64 before = stampUs - setting.previous;
        if (before > setting.olderSeen && before <= now)
            moment = before;
        else if (setting.olderSeen > 0)
            moment = setting.olderSeen;
    }
    return std::min(now, moment);
}
#endif

#ifdef Q_OS_LINUX

// Notes kept per connection: enough for the requests a reader has not yet reached.
constexpr std::size_t NotesPerConnection = 4096;
// What is peeked at to learn when the bytes waiting at the start came.
constexpr std::size_t PeekBytes = 64 * 1024;

// Bytes the connection has received in order since it was opened.
bool bytesReceived(int fd, std::uint64_t& bytes)
{
    tcp_info info {};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0
        || size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return false;
    bytes = info.tcpi_bytes_received;
    return true;
}

// When the last packet of the bytes that wait unread at the start of the socket came, as
// the system stamped it (on nowUs), peeking at most `size` bytes; -1 when it
// does not say. peeked tells how many bytes were looked at.
qint64 waitingSince(int fd, std::size_t size, std::size_t& peeked)
{
    peeked = 0;
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on) != 0)
        return -1;
    thread_local std::vector<char> bytes(PeekBytes);
    iovec part {bytes.data(), std::min(size, bytes.size())};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(fd, &message, MSG_PEEK | MSG_DONTWAIT);
    if (got <= 0)
        return -1;
    peeked = std::size_t(got);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP) {
            timeval stamp {};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            if (stamp.tv_sec > 0)
                return fromWallUs(qint64(stamp.tv_sec) * 1000000 + stamp.tv_usec);
        }
    }
    return -1;
}

// How many bytes the connection has received, and when the last of them came: as the
// system stamped the packet when it came in, while every one of them still waits unread
// (on the loopback that is within the sender's own write), else now.
std::pair<std::uint64_t, qint64> lastArrival(int fd, std::uint64_t received)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        int unread = 0;
        if (::ioctl(fd, SIOCINQ, &unread) != 0 || unread <= 0
            || std::size_t(unread) > PeekBytes)
            break;
        std::size_t peeked = 0;
        const qint64 stamp = waitingSince(fd, std::size_t(unread), peeked);
        // Bytes that came or were read meanwhile leave the stamp's place unknown.
        std::uint64_t again = 0;
        int stillUnread = 0;
        if (!bytesReceived(fd, again) || ::ioctl(fd, SIOCINQ, &stillUnread) != 0)
            break;
        if (again == received && stillUnread == unread && peeked == std::size_t(unread)) {
            if (stamp > 0)
                return {received, stamp};
            break;
        }
        received = again;
    }
    return {received, nowUs()};
}

// Per watched descriptor, how many bytes it had received by when.
class Watcher
{
public:
    static Watcher& instance()
    {
        // Its thread serves the whole run; like the other services it is never destroyed.
        static Watcher* watcher = new Watcher();
        return *watcher;
    }

    // Which watch of the descriptor forget is to end: a closed descriptor's number comes
    // back with the next connection.
    std::uint64_t watch(int fd)
    {
        if (epoll < 0)
            return 0;
        std::uint64_t received = 0;
        if (!bytesReceived(fd, received))
            return 0;
        std::size_t peeked = 0;
        const qint64 since = received > 0 ? waitingSince(fd, PeekBytes, peeked) : -1;
        std::uint64_t generation = 0;
        {
            const std::lock_guard<std::mutex> locked(lock);
            Timeline& timeline = timelines[fd];
            timeline.generation = generation = ++watches;
            timeline.notes.clear();
            timeline.notes.push_back({received, since > 0 ? since : nowUs()});
        }
        epoll_event event {};
        event.events = EPOLLIN | EPOLLET;
        event.data.fd = fd;
        if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0 && errno == EEXIST)
            ::epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &event);
        return generation;
    }

    void forget(int fd, std::uint64_t generation)
    {
        const std::lock_guard<std::mutex> locked(lock);
        const auto found = timelines.find(fd);
        if (found == timelines.end() || found->second.generation != generation)
            return;
        timelines.erase(found);
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
    }

    qint64 arrival(int fd, qint64 heldAfter)
    {
        // What the reader has taken from the socket, less what it holds after the request,
        // is where the request ends in the stream. The count is read twice, so bytes that
        // came in between cannot move that end.
        std::uint64_t received = 0;
        std::uint64_t again = 0;
        int unread = 0;
        bool steady = false;
        for (int attempt = 0; attempt < 3 && !steady; ++attempt) {
            steady = bytesReceived(fd, received) && ::ioctl(fd, SIOCINQ, &unread) == 0
                     && bytesReceived(fd, again) && again == received;
        }
        if (!steady)
            return nowUs();
        const std::int64_t end = std::int64_t(received) - unread - heldAfter;
        const std::lock_guard<std::mutex> locked(lock);
        const auto found = timelines.find(fd);
        if (found == timelines.end() || end <= 0)
            return nowUs();
        std::deque<Note>& notes = found->second.notes;
        while (!notes.empty() && std::int64_t(notes.front().bytes) < end)
            notes.pop_front();
        // Not noted yet: the bytes came a moment ago.
        return notes.empty() ? nowUs() : notes.front().us;
    }

    bool noted(int fd)
    {
        std::uint64_t received = 0;
        if (!bytesReceived(fd, received))
            return false;
        const std::lock_guard<std::mutex> locked(lock);
        const auto found = timelines.find(fd);
        return found != timelines.end() && !found->second.notes.empty()
               && found->second.notes.back().bytes >= received;
    }

private:
    struct Note
    {
        std::uint64_t bytes = 0;
        qint64 us = 0;
    };
    struct Timeline
    {
        std::uint64_t generation = 0;
        std::deque<Note> notes;
    };

    Watcher()
    {
        // While one socket asks for them the system stamps every packet it receives, also
        // those that reach a connection before it is watched.
        stamping = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        if (stamping >= 0)
            ::setsockopt(stamping, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
        epoll = ::epoll_create1(EPOLL_CLOEXEC);
        if (epoll >= 0)
            std::thread([this] { run(); }).detach();
    }

    void run()
    {
        epoll_event events[64];
        for (;;) {
            const int ready = ::epoll_wait(epoll, events, 64, -1);
            if (ready < 0 && errno != EINTR)
                return;
            for (int i = 0; i < ready; ++i)
                note(events[i].data.fd);
        }
    }

public:
    // Notes what the connection has received by now, when it is watched.
    void note(int fd)
    {
        {
            const std::lock_guard<std::mutex> locked(lock);
            if (timelines.find(fd) == timelines.end())
                return;
        }
        std::uint64_t counted = 0;
        if (!bytesReceived(fd, counted))
            return;
        const auto [received, us] = lastArrival(fd, counted);
        const std::lock_guard<std::mutex> locked(lock);
        const auto found = timelines.find(fd);
        if (found == timelines.end())
            return;
        std::deque<Note>& notes = found->second.notes;
        // The same bytes noted twice (by this thread and by the reader's): the earlier
        // moment is the truer one, as a moment taken when the system did not say is late.
        if (!notes.empty() && notes.back().bytes == received) {
            notes.back().us = std::min(notes.back().us, us);
            return;
        }
        if (!notes.empty() && notes.back().bytes > received)
            return;
        // Bytes came no earlier than those before them, whatever the wall clock the system
        // stamped them by was set to meanwhile.
        notes.push_back({received, notes.empty() ? us : std::max(us, notes.back().us)});
        if (notes.size() > NotesPerConnection)
            notes.pop_front();
    }

private:

    int epoll = -1;
    int stamping = -1;
    std::mutex lock;
    std::unordered_map<int, Timeline> timelines;
    std::uint64_t watches = 0;
};

// Notes a watched connection's bytes just before the GUI thread reads them: the system's
// stamps of its packets are gone once they are read, and the watching thread may get its
// turn only after that on a loaded machine, when all it could note is that moment.
class ReadFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::SockAct) {
            const auto* notifier = qobject_cast<const QSocketNotifier*>(watched);
            if (notifier && notifier->type() == QSocketNotifier::Read)
                Watcher::instance().note(int(notifier->socket()));
        }
        return false;
    }
};

#endif

} // namespace

namespace ArrivalClock {

void begin()
{
#ifdef Q_OS_LINUX
    Watcher::instance();
    // Once, from the thread the connections are read on.
    static bool filtering = false;
    QCoreApplication* application = QCoreApplication::instance();
    if (!filtering && application && QThread::currentThread() == application->thread()) {
        filtering = true;
        application->installEventFilter(new ReadFilter(application));
    }
#endif
}

void watch(QAbstractSocket* socket)
{
#ifdef Q_OS_LINUX
    if (!socket || socket->socketDescriptor() < 0)
        return;
    const int fd = int(socket->socketDescriptor());
    const std::uint64_t generation = Watcher::instance().watch(fd);
    if (generation > 0)
        QObject::connect(socket, &QObject::destroyed,
                         [fd, generation] { Watcher::instance().forget(fd, generation); });
#else
    Q_UNUSED(socket);
#endif
}

qint64 nowUs()
{
    return ::nowUs();
}

qint64 wallUs(qint64 us)
{
    // The setting as the clock is read now: a moment before a step is dated as the wall
    // clock set now would show it.
    nowSeenUs();
    return us + wallSetting().shift.load();
}

qint64 arrivalUs(const QAbstractSocket* socket, qint64 heldAfter)
{
#ifdef Q_OS_LINUX
    if (socket && socket->socketDescriptor() >= 0)
        return Watcher::instance().arrival(int(socket->socketDescriptor()), heldAfter);
#else
    Q_UNUSED(socket);
    Q_UNUSED(heldAfter);
#endif
    return nowUs();
}

bool noted(const QAbstractSocket* socket)
{
#ifdef Q_OS_LINUX
    return socket && socket->socketDescriptor() >= 0
           && Watcher::instance().noted(int(socket->socketDescriptor()));
#else
    Q_UNUSED(socket);
    return true;
#endif
}

} // namespace ArrivalClock

#include "core/platform/ArrivalClock.h"

#include <QAbstractSocket>
#include <QDateTime>
#include <QObject>

#ifdef Q_OS_LINUX
#include <deque>
#include <mutex>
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
#include <unistd.h>
#endif

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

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

// When the last packet of what waits unread on the socket came, as the system stamped it;
// -1 when it does not say.
qint64 waitingSince(int fd)
{
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on) != 0)
        return -1;
    std::vector<char> bytes(PeekBytes);
    iovec part {bytes.data(), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(fd, &message, MSG_PEEK | MSG_DONTWAIT) <= 0)
        return -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP) {
            timeval stamp {};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            if (stamp.tv_sec > 0)
                return qint64(stamp.tv_sec) * 1000 + stamp.tv_usec / 1000;
        }
    }
    return -1;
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
        const qint64 since = received > 0 ? waitingSince(fd) : -1;
        std::uint64_t generation = 0;
        {
            const std::lock_guard<std::mutex> locked(lock);
            Timeline& timeline = timelines[fd];
            timeline.generation = generation = ++watches;
            timeline.notes.clear();
            timeline.notes.push_back({received, since > 0 ? since : nowMs()});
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
            return nowMs();
        const std::int64_t end = std::int64_t(received) - unread - heldAfter;
        const std::lock_guard<std::mutex> locked(lock);
        const auto found = timelines.find(fd);
        if (found == timelines.end() || end <= 0)
            return nowMs();
        std::deque<Note>& notes = found->second.notes;
        while (!notes.empty() && std::int64_t(notes.front().bytes) < end)
            notes.pop_front();
        // Not noted yet: the bytes came a moment ago.
        return notes.empty() ? nowMs() : notes.front().ms;
    }

private:
    struct Note
    {
        std::uint64_t bytes = 0;
        qint64 ms = 0;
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
            const qint64 now = nowMs();
            for (int i = 0; i < ready; ++i) {
                const int fd = events[i].data.fd;
                std::uint64_t received = 0;
                if (!bytesReceived(fd, received))
                    continue;
                const std::lock_guard<std::mutex> locked(lock);
                const auto found = timelines.find(fd);
                if (found == timelines.end())
                    continue;
                std::deque<Note>& notes = found->second.notes;
                if (!notes.empty() && notes.back().bytes >= received)
                    continue;
                notes.push_back({received, now});
                if (notes.size() > NotesPerConnection)
                    notes.pop_front();
            }
        }
    }

    int epoll = -1;
    int stamping = -1;
    std::mutex lock;
    std::unordered_map<int, Timeline> timelines;
    std::uint64_t watches = 0;
};

#endif

} // namespace

namespace ArrivalClock {

void begin()
{
#ifdef Q_OS_LINUX
    Watcher::instance();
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

qint64 arrivalMs(const QAbstractSocket* socket, qint64 heldAfter)
{
#ifdef Q_OS_LINUX
    if (socket && socket->socketDescriptor() >= 0)
        return Watcher::instance().arrival(int(socket->socketDescriptor()), heldAfter);
#else
    Q_UNUSED(socket);
    Q_UNUSED(heldAfter);
#endif
    return nowMs();
}

} // namespace ArrivalClock

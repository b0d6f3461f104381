#include "core/platform/NeighbourTable.h"

#include <QHash>
#include <QSet>
#include <QNetworkInterface>
#include <QtEndian>

#include <functional>
#include <utility>

#ifdef Q_OS_LINUX
#include <linux/filter.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#endif

namespace {

// Entries read at most: the kernel keeps far fewer by default, and reading is bounded.
constexpr int MaxEntries = 65536;

QString linkKey(const QByteArray& linkAddress, int interfaceIndex)
{
    return QString::fromLatin1(linkAddress.toHex(':')) + QLatin1Char('%')
           + QString::number(interfaceIndex);
}

int interfaceOf(const QHostAddress& peer)
{
    const QString scope = peer.scopeId();
    bool numeric = false;
    const int index = scope.toInt(&numeric);
    return numeric ? index : QNetworkInterface::interfaceIndexFromName(scope);
}

#ifdef Q_OS_LINUX

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Room for one read of netlink answers. Taken from the heap for each read, not kept per
// thread: a thread_local array of the program's own is given, and zeroed, to every thread the
// process starts (an encoder's dozen threads each time a video file opens) whether or not it
// ever reads the table.
constexpr size_t AnswerBytes = 64 * 1024;

std::unique_ptr<char[]> answerBuffer()
{
    // operator new's alignment is above nlmsghdr's; the bytes are left unset, as the kernel
    // writes them.
    return std::unique_ptr<char[]>(new char[AnswerBytes]);
}

// One request of the kernel's routing table over netlink. A socket that cannot be made or
// a request the kernel refuses outright (a sandbox's filter) leaves the table unreadable.
class Request
{
public:
    Request() : fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))
    {
        if (fd < 0)
            why = QStringLiteral("netlink: ") + errorText(errno);
    }
    ~Request()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // Sends `message` and hands every message of the answer to `each`; the kernel's error
    // of the answer (0 for none), or -1 when the table could not be asked (see `why`).
    int ask(nlmsghdr* message, const std::function<void(const nlmsghdr*)>& each)
    {
        if (fd < 0)
            return -1;
        message->nlmsg_seq = ++sequence;
        if (::send(fd, message, message->nlmsg_len, 0) != ssize_t(message->nlmsg_len)) {
            why = QStringLiteral("netlink: ") + errorText(errno);
            return -1;
        }
        const bool dump = message->nlmsg_flags & NLM_F_DUMP;
        const std::unique_ptr<char[]> buffer = answerBuffer();
        int seen = 0;
        for (;;) {
            const ssize_t got = receive(buffer.get());
            if (got <= 0) {
                why = QStringLiteral("netlink: ")
                      + (got < 0 ? errorText(errno) : QStringLiteral("no answer"));
                return -1;
            }
            int left = int(got);
            for (const auto* header = reinterpret_cast<const nlmsghdr*>(buffer.get());
                 NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
                if (header->nlmsg_seq != sequence)
                    continue;
                if (header->nlmsg_type == NLMSG_DONE)
                    return 0;
                if (header->nlmsg_type == NLMSG_ERROR) {
                    // One too short to hold its error number is no answer: what follows it
                    // in the buffer was not received.
                    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(int)))
                        continue;
                    int error = 0;
                    std::memcpy(&error, NLMSG_DATA(header), sizeof(error));
                    return -error;
                }
                each(header);
                // A request for one entry is answered by that entry alone.
                if (!dump || ++seen >= MaxEntries)
                    return 0;
            }
        }
    }

    QString why;

private:
    // The next datagram the kernel sends, into `buffer`: its size, 0 when none came within
    // the bound, or -1 and errno. The kernel answers at once; the bound keeps a stuck answer
    // from holding the caller, and is one deadline for each part of the answer, which neither
    // a signal nor a datagram of another sender puts off. Only the kernel (port 0) answers:
    // a program with the right to send to this socket would otherwise answer for it.
    ssize_t receive(char* buffer)
    {
        const qint64 deadline = nowMs() + AnswerBoundMs;
        for (;;) {
            const qint64 left = deadline - nowMs();
            if (left <= 0)
                return 0;
            pollfd wait{fd, POLLIN, 0};
            const int ready = ::poll(&wait, 1, int(left));
            if (ready < 0 && errno != EINTR)
                return -1;
            if (ready <= 0)
                continue;
            sockaddr_nl sender{};
            socklen_t senderSize = sizeof(sender);
            const ssize_t got = ::recvfrom(fd, buffer, AnswerBytes, MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr*>(&sender), &senderSize);
            if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (got < 0)
                return -1;
            if (sender.nl_family == AF_NETLINK && sender.nl_pid == 0)
                return got;
        }
    }

    static qint64 nowMs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }

    static constexpr qint64 AnswerBoundMs = 1000;

    int fd = -1;
    quint32 sequence = 0;
};

// A request with room for a few attributes after its family header.
template <typename Header>
struct Message
{
    nlmsghdr header;
    Header body;
    alignas(NLMSG_ALIGNTO) char attributes[64];

    Message(quint16 type, quint16 flags)
    {
        std::memset(static_cast<void*>(this), 0, sizeof(*this));
        header.nlmsg_len = NLMSG_LENGTH(sizeof(Header));
        header.nlmsg_type = type;
        header.nlmsg_flags = flags;
    }
    void add(quint16 type, const void* data, int size)
    {
        auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(this)
                                                    + NLMSG_ALIGN(header.nlmsg_len));
        attribute->rta_type = type;
        attribute->rta_len = quint16(RTA_LENGTH(size));
        std::memcpy(RTA_DATA(attribute), data, size);
        header.nlmsg_len = NLMSG_ALIGN(header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
    }
};

// The address in the form the kernel takes it: 4 bytes of IPv4 (also for a mapped IPv4
// address) or 16 of IPv6.
QByteArray rawAddress(const QHostAddress& address, int* family)
{
    bool isIPv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIPv4);
    if (isIPv4) {
        *family = AF_INET;
        QByteArray bytes(4, Qt::Uninitialized);
        qToBigEndian(v4, bytes.data());
        return bytes;
    }
    *family = AF_INET6;
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    return QByteArray(reinterpret_cast<const char*>(v6.c), 16);
}

// Hands each attribute after a message's family header `Body` to `each`, as far as the
// message holds them.
template <typename Body, typename Each>
void forEachAttribute(const nlmsghdr* header, const Each& each)
{
    int length = int(header->nlmsg_len) - int(NLMSG_LENGTH(sizeof(Body)));
    for (const auto* attribute = reinterpret_cast<const rtattr*>(
             static_cast<const char*>(NLMSG_DATA(header)) + NLMSG_ALIGN(sizeof(Body)));
         RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length))
        each(attribute);
}

// A neighbour message's entry, when it names a link-layer address.
std::optional<NeighbourTable::Entry> entryOf(const nlmsghdr* header)
{
    if (header->nlmsg_type != RTM_NEWNEIGH || header->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
        return std::nullopt;
    const auto* message = static_cast<const ndmsg*>(NLMSG_DATA(header));
    // Entries being resolved or that failed have no address to tell; those of interfaces
    // without one (loopback, tunnels) tell nothing of a computer.
    if (message->ndm_state == NUD_NONE
        || (message->ndm_state & (NUD_INCOMPLETE | NUD_FAILED | NUD_NOARP)))
        return std::nullopt;
    NeighbourTable::Entry entry;
    entry.interfaceIndex = message->ndm_ifindex;
    forEachAttribute<ndmsg>(header, [&](const rtattr* attribute) {
        const auto* data = static_cast<const char*>(RTA_DATA(attribute));
        const int size = int(RTA_PAYLOAD(attribute));
        if (attribute->rta_type == NDA_DST && message->ndm_family == AF_INET && size == 4) {
            entry.address = QHostAddress(qFromBigEndian<quint32>(data));
        } else if (attribute->rta_type == NDA_DST && message->ndm_family == AF_INET6
                   && size == 16) {
            entry.address = QHostAddress(reinterpret_cast<const quint8*>(data));
        } else if (attribute->rta_type == NDA_LLADDR && size > 0) {
            entry.linkAddress = QByteArray(data, size);
        }
    });
    if (entry.address.isNull() || entry.linkAddress.count('\0') == entry.linkAddress.size())
        return std::nullopt;
    return entry;
}

// The interface `peer` is reached through directly, 0 when through a router or none (this
// machine's own address); -1, and `why`, when the table cannot be asked.
int directInterface(Request& request, const QByteArray& address, int family)
{
    Message<rtmsg> message(RTM_GETROUTE, NLM_F_REQUEST);
    message.body.rtm_family = quint8(family);
    message.body.rtm_dst_len = quint8(address.size() * 8);
    message.add(RTA_DST, address.constData(), int(address.size()));
    int interface = 0;
    const int error = request.ask(&message.header, [&](const nlmsghdr* header) {
        if (header->nlmsg_type != RTM_NEWROUTE
            || header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
            return;
        const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
        if (route->rtm_type != RTN_UNICAST)
            return;
        int out = 0;
        bool viaRouter = false;
        forEachAttribute<rtmsg>(header, [&](const rtattr* attribute) {
            if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int))
                std::memcpy(&out, RTA_DATA(attribute), sizeof(int));
            else if (attribute->rta_type == RTA_GATEWAY || attribute->rta_type == RTA_VIA)
                viaRouter = true;
        });
        interface = viaRouter ? 0 : out;
    });
    // No route is no neighbour; a refusal of the request itself is a closed table.
    if (error == -1 || error == EPERM || error == EACCES || error == EOPNOTSUPP) {
        if (request.why.isEmpty())
            request.why = QStringLiteral("netlink: ") + errorText(error);
        return -1;
    }
    return interface;
}

#endif

} // namespace

NeighbourTable::Lookup NeighbourTable::find(const QHostAddress& peer)
{
    Lookup lookup;
#ifdef Q_OS_LINUX
    if (peer.isNull() || peer.isLoopback())
        return lookup;
    int family = 0;
    const QByteArray address = rawAddress(peer, &family);
    Request request;
    const int interface = family == AF_INET6 && peer.isLinkLocal()
                              ? interfaceOf(peer)
                              : directInterface(request, address, family);
    if (interface < 0 || !request.why.isEmpty()) {
        lookup.answer = Lookup::Unreadable;
        lookup.why = request.why;
        return lookup;
    }
    if (interface == 0)
        return lookup;
    lookup.interfaceIndex = interface;
    Message<ndmsg> message(RTM_GETNEIGH, NLM_F_REQUEST);
    message.body.ndm_family = quint8(family);
    message.body.ndm_ifindex = interface;
    message.add(NDA_DST, address.constData(), int(address.size()));
    std::optional<Entry> entry;
    const int error = request.ask(&message.header, [&](const nlmsghdr* header) {
        entry = entryOf(header);
    });
    if (error == -1 || error == EPERM || error == EACCES || error == EOPNOTSUPP) {
        lookup.answer = Lookup::Unreadable;
        lookup.why = request.why.isEmpty() ? QStringLiteral("netlink: ") + errorText(error)
                                           : request.why;
        return lookup;
    }
    if (entry) {
        lookup.answer = Lookup::Named;
        lookup.link = linkKey(entry->linkAddress, entry->interfaceIndex);
    }
#else
    Q_UNUSED(peer);
    lookup.answer = Lookup::Unreadable;
    lookup.why = QStringLiteral("no neighbour table on this system");
#endif
    return lookup;
}

namespace {

#ifdef Q_OS_LINUX
// The entries of `family` (AF_UNSPEC for all) on the interface `interfaceIndex` (0 for all).
// The kernel leaves the others out of its answer, so that a table grown large by one family
// (IPv6 addresses cost a neighbour nothing to make) costs nothing to ask of the other.
std::optional<QList<NeighbourTable::Entry>> dump(int family, int interfaceIndex)
{
    QList<NeighbourTable::Entry> entries;
    Request request;
    Message<ndmsg> message(RTM_GETNEIGH, NLM_F_REQUEST | NLM_F_DUMP);
    message.body.ndm_family = quint8(family);
    if (interfaceIndex > 0) {
        const quint32 index = quint32(interfaceIndex);
        message.add(NDA_IFINDEX, &index, sizeof(index));
    }
    const int error = request.ask(&message.header, [&](const nlmsghdr* header) {
        const std::optional<NeighbourTable::Entry> entry = entryOf(header);
        if (entry && (interfaceIndex <= 0 || entry->interfaceIndex == interfaceIndex))
            entries.append(*entry);
    });
    if (error != 0)
        return std::nullopt;
    return entries;
}
#endif

} // namespace

std::optional<QList<NeighbourTable::Entry>> NeighbourTable::read()
{
#ifdef Q_OS_LINUX
    return dump(AF_UNSPEC, 0);
#else
    return std::nullopt;
#endif
}

#ifdef Q_OS_LINUX

// The kernel's neighbour notifications on a socket of their own, and the IPv4 entries that
// name a link as they say.
struct NeighbourTable::IPv4Links::Watch
{
    ~Watch()
    {
        if (reader.joinable()) {
            stopping = true;
            wakeReader();
            reader.join();
        }
        if (wake >= 0)
            ::close(wake);
        if (fd >= 0)
            ::close(fd);
    }

    // Empty when the notifications come, else why not.
    QString open()
    {
        fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (fd < 0)
            return QStringLiteral("netlink: ") + errorText(errno);
        // Room for a burst of changes between two reads; the kernel caps it, and an
        // overflow costs one read of the IPv4 entries.
        const int room = 4 * 1024 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof(room));
        // The kernel drops IPv6 changes before they reach the socket: a neighbour makes
        // those at will, and they would fill it.
        sock_filter ipv4Only[] = {
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, NLMSG_LENGTH(offsetof(ndmsg, ndm_family))),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, 0xffffffffu),
            BPF_STMT(BPF_RET | BPF_K, 0),
        };
        const sock_fprog program{quint16(std::size(ipv4Only)), ipv4Only};
        ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program));
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_NEIGH;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            return QStringLiteral("netlink: ") + errorText(errno);
        // Read as they come on a thread of their own, so that they seldom overflow: a
        // neighbour makes the kernel write as fast as it sends ARP, and that must not cost
        // the asking (GUI) thread anything between its questions. When they overflow all the
        // same, that thread reads the table whole again, as large as a neighbour may have
        // made it. Without that thread they are read before each answer alone, and the
        // table after an overflow too.
        wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        hasReader = wake >= 0;
        if (hasReader)
            reader = std::thread([this]() { readAsTheyCome(); });
        return QString();
    }

    void wakeReader()
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t told = ::write(wake, &one, sizeof(one));
    }

    void readAsTheyCome()
    {
        pollfd waits[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (waits[1].revents != 0) {
                quint64 told = 0;
                [[maybe_unused]] const ssize_t got = ::read(wake, &told, sizeof(told));
            }
            if (stopping)
                return;
            bool lost = false;
            {
                const std::lock_guard hold(lock);
                drain();
                lost = rereadByReader();
            }
            if (lost)
                readAgain();
        }
    }

    // Reads the IPv4 entries whole after notifications were lost, without holding the
    // entries meanwhile: the questions asked in the time are answered as the entries were
    // kept (see `shows`), and an awaited address the read names is told as the
    // notification would have told it. A read that fails is tried again at the next
    // notification.
    void readAgain()
    {
        {
            const std::lock_guard hold(lock);
            if (!rereadByReader() || reading)
                return;
            beginRead();
        }
        const std::optional<QList<Entry>> read = dump(AF_INET, 0);
        const std::lock_guard hold(lock);
        endRead(read);
    }

    // Applies every notification the kernel has sent so far. Once some were lost, the rest
    // are only read away until the table is read whole again; while it is, they are left
    // on the socket for after the read.
    void drain()
    {
        if (reading)
            return;
        const std::unique_ptr<char[]> buffer = answerBuffer();
        for (;;) {
            sockaddr_nl sender{};
            socklen_t senderSize = sizeof(sender);
            const ssize_t got = ::recvfrom(fd, buffer.get(), AnswerBytes, MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr*>(&sender), &senderSize);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno == ENOBUFS) {
                if (!stale && hasReader)
                    wakeReader();
                stale = true;
                continue;
            }
            if (got <= 0)
                return;
            // Another program may write to this socket; the kernel alone tells the table.
            if (stale || sender.nl_pid != 0)
                continue;
            int left = int(got);
            for (const auto* header = reinterpret_cast<const nlmsghdr*>(buffer.get());
                 NLMSG_OK(header, left); header = NLMSG_NEXT(header, left))
                apply(header);
        }
    }

    // Reads the IPv4 entries whole on the calling thread; false, and `why`, when the table
    // cannot be read.
    bool rebuild(QString* why)
    {
        beginRead();
        if (!endRead(dump(AF_INET, 0))) {
            *why = unreadable;
            return false;
        }
        return true;
    }

    // What was sent before a read of the whole table is in what it reads; what is sent
    // from now on waits on the socket until the read is taken.
    void beginRead()
    {
        stale = true;
        drain();
        reading = true;
    }

    // Takes a read begun by `beginRead`, then what changed while it was made; false, and
    // `unreadable`, when it failed.
    bool endRead(const std::optional<QList<Entry>>& read)
    {
        reading = false;
        if (!read) {
            unreadable = QStringLiteral("netlink: the IPv4 neighbours could not be read");
            return false;
        }
        unreadable.clear();
        everRead = true;
        entries.clear();
        named.clear();
        for (const Entry& entry : *read)
            name(keyOf(entry.interfaceIndex, entry.address.toIPv4Address()),
                 linkKey(entry.linkAddress, entry.interfaceIndex));
        stale = false;
        for (const QString& link : std::as_const(guessed)) {
            if (named.contains(link))
                shown.append(link);
        }
        guessed.clear();
        drain();
        return true;
    }

    static quint64 keyOf(int interfaceIndex, quint32 address)
    {
        return (quint64(quint32(interfaceIndex)) << 32) | address;
    }

    void name(quint64 key, const QString& link)
    {
        auto it = entries.find(key);
        if (it == entries.end()) {
            // As a read of the table, at most so many entries are kept.
            if (entries.size() >= MaxEntries)
                return;
            it = entries.insert(key, QString());
        } else if (*it == link) {
            return;
        } else {
            unname(*it);
        }
        *it = link;
        ++named[link];
        if (!awaited.isEmpty() && awaited.remove(key))
            fresh.append(Named{int(key >> 32), quint32(key), link});
    }

    void forget(quint64 key)
    {
        const auto it = entries.find(key);
        if (it == entries.end())
            return;
        unname(*it);
        entries.erase(it);
    }

    void unname(const QString& link)
    {
        const auto it = named.find(link);
        if (it != named.end() && --*it <= 0)
            named.erase(it);
    }

    void apply(const nlmsghdr* header)
    {
        if ((header->nlmsg_type != RTM_NEWNEIGH && header->nlmsg_type != RTM_DELNEIGH)
            || header->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
            return;
        const auto* message = static_cast<const ndmsg*>(NLMSG_DATA(header));
        if (message->ndm_family != AF_INET)
            return;
        std::optional<quint32> address;
        forEachAttribute<ndmsg>(header, [&](const rtattr* attribute) {
            if (attribute->rta_type == NDA_DST && RTA_PAYLOAD(attribute) == 4)
                address = qFromBigEndian<quint32>(RTA_DATA(attribute));
        });
        if (!address)
            return;
        const quint64 key = keyOf(message->ndm_ifindex, *address);
        // An entry that fails or is being resolved again names no link, as in a read.
        const std::optional<Entry> entry = entryOf(header);
        if (entry)
            name(key, linkKey(entry->linkAddress, entry->interfaceIndex));
        else
            forget(key);
    }

    // Whether the notifications are lost and the reader thread will read the table again:
    // an answer is then the kept entries' guess.
    bool rereadByReader() const { return stale && hasReader && everRead; }

    int fd = -1;
    int wake = -1;
    std::atomic<bool> stopping = false;
    // Set before the reader starts, which reads it.
    bool hasReader = false;
    std::thread reader;
    // Held by whoever reads the socket or the entries, but not while the reader thread
    // reads the table whole.
    std::mutex lock;
    // Each IPv4 entry that names a link, by interface and address, and how many name each.
    QHash<quint64, QString> entries;
    QHash<QString, int> named;
    // Addresses awaited by interface and address, and those named since they were last
    // taken.
    QSet<quint64> awaited;
    QList<Named> fresh;
    // Links `shows` answered by a guess since notifications were lost, and those of them an
    // IPv4 entry names in the read that followed, until they are taken.
    QSet<QString> guessed;
    QStringList shown;
    // Notifications were lost (or none read yet): the entries may be wrong until the table
    // is read whole.
    bool stale = true;
    // The reader thread is reading the table whole; the notifications wait for it.
    bool reading = false;
    // Why the last read of the whole table failed; empty when it did not.
    QString unreadable;
    // The first read is the asking thread's, at its first question: its answers are the
    // table's from the start.
    bool everRead = false;
};

#else

struct NeighbourTable::IPv4Links::Watch
{
};

#endif

NeighbourTable::IPv4Links::IPv4Links() = default;
NeighbourTable::IPv4Links::~IPv4Links() = default;

#ifdef Q_OS_LINUX

bool NeighbourTable::IPv4Links::opened()
{
    if (!watch) {
        auto made = std::make_unique<Watch>();
        why = made->open();
        if (!why.isEmpty())
            return false;
        watch = std::move(made);
    }
    return true;
}

std::optional<bool> NeighbourTable::IPv4Links::shows(const QString& link, bool* guess)
{
    if (!opened())
        return std::nullopt;
    const std::lock_guard hold(watch->lock);
    watch->drain();
    if (watch->rereadByReader()) {
        if (!watch->unreadable.isEmpty()) {
            why = watch->unreadable;
            return std::nullopt;
        }
        // The entries as kept until the notifications were lost: the read the reader thread
        // makes tells the link if an entry names it then.
        if (watch->guessed.size() < MaxEntries)
            watch->guessed.insert(link);
        if (guess)
            *guess = true;
        return watch->named.contains(link);
    }
    if (watch->stale && !watch->rebuild(&why))
        return std::nullopt;
    return watch->named.contains(link);
}

bool NeighbourTable::IPv4Links::await(int interfaceIndex, quint32 address)
{
    if (!opened())
        return false;
    const std::lock_guard hold(watch->lock);
    // What the kernel has told so far is read first: the reader may not have read yet that
    // the entry kept for the address went or changed hands, and the address would be told
    // as the computer it was. One that names it after this is told by the next
    // `newlyNamed`.
    watch->drain();
    const bool guessing = watch->rereadByReader();
    if (watch->stale && !guessing && !watch->rebuild(&why))
        return false;
    const quint64 key = Watch::keyOf(interfaceIndex, address);
    // Named since it was asked of: told at once, unless the entries are a guess, whose
    // entry for it may be one the kernel took back meanwhile; the read to come tells it.
    const auto it = watch->entries.constFind(key);
    if (!guessing && it != watch->entries.cend())
        watch->fresh.append(Named{interfaceIndex, address, *it});
    else if (watch->awaited.size() < MaxEntries)
        watch->awaited.insert(key);
    else
        return false;
    return true;
}

void NeighbourTable::IPv4Links::stopAwaiting(int interfaceIndex, quint32 address)
{
    if (!watch)
        return;
    const std::lock_guard hold(watch->lock);
    const quint64 key = Watch::keyOf(interfaceIndex, address);
    watch->awaited.remove(key);
    watch->fresh.removeIf([key](const Named& named) {
        return Watch::keyOf(named.interfaceIndex, named.address) == key;
    });
}

QList<NeighbourTable::IPv4Links::Named> NeighbourTable::IPv4Links::newlyNamed()
{
    if (!watch)
        return {};
    const std::lock_guard hold(watch->lock);
    watch->drain();
    // After lost notifications, a read of the table names what they would have: the
    // reader thread's, or this one's where there is none.
    if (watch->stale && !watch->rereadByReader())
        watch->rebuild(&why);
    return std::exchange(watch->fresh, {});
}

std::optional<QStringList> NeighbourTable::IPv4Links::newlyShown()
{
    if (!watch)
        return QStringList();
    const std::lock_guard hold(watch->lock);
    watch->drain();
    if (!watch->guessed.isEmpty())
        return std::nullopt;
    return std::exchange(watch->shown, {});
}

#else

std::optional<bool> NeighbourTable::IPv4Links::shows(const QString&, bool*)
{
    why = QStringLiteral("no neighbour table on this system");
    return std::nullopt;
}

bool NeighbourTable::IPv4Links::await(int, quint32)
{
    why = QStringLiteral("no neighbour table on this system");
    return false;
}

void NeighbourTable::IPv4Links::stopAwaiting(int, quint32) {}

QList<NeighbourTable::IPv4Links::Named> NeighbourTable::IPv4Links::newlyNamed()
{
    return {};
}

std::optional<QStringList> NeighbourTable::IPv4Links::newlyShown()
{
    return QStringList();
}

#endif

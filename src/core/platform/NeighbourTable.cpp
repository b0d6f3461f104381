#include "core/platform/NeighbourTable.h"

#include <QNetworkInterface>
#include <QtEndian>

#include <functional>

#ifdef Q_OS_LINUX
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// One request of the kernel's routing table over netlink. A socket that cannot be made or
// a request the kernel refuses outright (a sandbox's filter) leaves the table unreadable.
class Request
{
public:
    Request() : fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))
    {
        if (fd < 0) {
            why = QStringLiteral("netlink: ") + errorText(errno);
            return;
        }
        // The kernel answers at once; a bound keeps a stuck answer from holding the caller.
        const timeval bound{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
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
        alignas(nlmsghdr) static thread_local char buffer[64 * 1024];
        int seen = 0;
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                why = QStringLiteral("netlink: ")
                      + (got < 0 ? errorText(errno) : QStringLiteral("no answer"));
                return -1;
            }
            int left = int(got);
            for (const auto* header = reinterpret_cast<const nlmsghdr*>(buffer);
                 NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
                if (header->nlmsg_seq != sequence)
                    continue;
                if (header->nlmsg_type == NLMSG_DONE)
                    return 0;
                if (header->nlmsg_type == NLMSG_ERROR) {
                    const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                    return -error->error;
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
    int length = int(header->nlmsg_len) - int(NLMSG_LENGTH(sizeof(ndmsg)));
    for (const auto* attribute = reinterpret_cast<const rtattr*>(
             reinterpret_cast<const char*>(message) + NLMSG_ALIGN(sizeof(ndmsg)));
         RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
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
    }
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
        int length = int(header->nlmsg_len) - int(NLMSG_LENGTH(sizeof(rtmsg)));
        int out = 0;
        bool viaRouter = false;
        for (const auto* attribute = reinterpret_cast<const rtattr*>(
                 reinterpret_cast<const char*>(route) + NLMSG_ALIGN(sizeof(rtmsg)));
             RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
            if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int))
                std::memcpy(&out, RTA_DATA(attribute), sizeof(int));
            else if (attribute->rta_type == RTA_GATEWAY || attribute->rta_type == RTA_VIA)
                viaRouter = true;
        }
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

std::optional<QSet<QString>> NeighbourTable::linksOfIPv4(int interfaceIndex)
{
#ifdef Q_OS_LINUX
    const std::optional<QList<Entry>> entries = dump(AF_INET, interfaceIndex);
    if (!entries)
        return std::nullopt;
    QSet<QString> links;
    for (const Entry& entry : *entries)
        links.insert(linkKey(entry.linkAddress, entry.interfaceIndex));
    return links;
#else
    Q_UNUSED(interfaceIndex);
    return std::nullopt;
#endif
}

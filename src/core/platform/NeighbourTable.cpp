#include "core/platform/NeighbourTable.h"

#include <QNetworkInterface>
#include <QtEndian>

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

// How long what the table said of an address holds: an address may pass to another
// computer, and one not yet resolved may be soon.
constexpr qint64 KnownForMs = 1000;
// Addresses remembered at most; past it all are forgotten and looked up again.
constexpr qsizetype MaxKnown = 16384;
// Entries read at most: the kernel keeps far fewer by default, and reading is bounded.
constexpr int MaxEntries = 65536;

// One address as the table is looked up by: an IPv4 peer of a dual-stack listener as its
// IPv4 address; a link-local address with the interface it is on, which tells it apart.
QString lookupKey(QHostAddress address, int interfaceIndex)
{
    bool isIPv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIPv4);
    if (isIPv4)
        return QHostAddress(v4).toString();
    const bool linkLocal = address.isLinkLocal();
    address.setScopeId(QString());
    return linkLocal ? address.toString() + QLatin1Char('%') + QString::number(interfaceIndex)
                     : address.toString();
}

int interfaceOf(const QHostAddress& peer)
{
    const QString scope = peer.scopeId();
    bool numeric = false;
    const int index = scope.toInt(&numeric);
    return numeric ? index : QNetworkInterface::interfaceIndexFromName(scope);
}

QString computerKey(const NeighbourTable::Entry& entry)
{
    return QString::fromLatin1(entry.linkAddress.toHex(':')) + QLatin1Char('%')
           + QString::number(entry.interfaceIndex);
}

#ifdef Q_OS_LINUX
// The attributes of a neighbour message.
void readEntry(const nlmsghdr* header, QList<NeighbourTable::Entry>& entries)
{
    const auto* message = static_cast<const ndmsg*>(NLMSG_DATA(header));
    // Entries being resolved or that failed have no address to tell; those of interfaces
    // without one (loopback, tunnels) tell nothing of a computer.
    if (message->ndm_state == NUD_NONE
        || (message->ndm_state & (NUD_INCOMPLETE | NUD_FAILED | NUD_NOARP)))
        return;
    NeighbourTable::Entry entry;
    entry.interfaceIndex = message->ndm_ifindex;
    int length = int(header->nlmsg_len) - int(NLMSG_LENGTH(sizeof(ndmsg)));
    for (const auto* attribute = reinterpret_cast<const rtattr*>(
             reinterpret_cast<const char*>(message) + NLMSG_ALIGN(sizeof(ndmsg)));
         RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        const auto* data = static_cast<const char*>(RTA_DATA(attribute));
        const int size = int(RTA_PAYLOAD(attribute));
        if (attribute->rta_type == NDA_DST && message->ndm_family == AF_INET && size == 4) {
            quint32 v4 = 0;
            std::memcpy(&v4, data, 4);
            entry.address = QHostAddress(qFromBigEndian(v4));
        } else if (attribute->rta_type == NDA_DST && message->ndm_family == AF_INET6
                   && size == 16) {
            entry.address = QHostAddress(reinterpret_cast<const quint8*>(data));
        } else if (attribute->rta_type == NDA_LLADDR && size > 0) {
            entry.linkAddress = QByteArray(data, size);
        }
    }
    if (!entry.address.isNull() && entry.linkAddress.count('\0') < entry.linkAddress.size())
        entries.append(entry);
}
#endif

} // namespace

QList<NeighbourTable::Entry> NeighbourTable::read()
{
    QList<Entry> entries;
#ifdef Q_OS_LINUX
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return entries;
    // The kernel answers at once; a bound keeps a stuck answer from holding the caller.
    const timeval bound{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
    struct
    {
        nlmsghdr header;
        ndmsg message;
    } request{};
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.message.ndm_family = AF_UNSPEC;
    if (::send(fd, &request, sizeof(request), 0) != ssize_t(sizeof(request))) {
        ::close(fd);
        return entries;
    }
    alignas(nlmsghdr) static thread_local char buffer[64 * 1024];
    bool done = false;
    while (!done && entries.size() < MaxEntries) {
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        int left = int(got);
        for (const auto* header = reinterpret_cast<const nlmsghdr*>(buffer);
             NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (header->nlmsg_type == RTM_NEWNEIGH
                && header->nlmsg_len >= NLMSG_LENGTH(sizeof(ndmsg)))
                readEntry(header, entries);
        }
    }
    ::close(fd);
#endif
    return entries;
}

QString NeighbourTable::computerOf(const QHostAddress& peer)
{
    if (peer.isNull() || peer.isLoopback())
        return QString();
    if (!clock.isValid())
        clock.start();
    const qint64 now = clock.elapsed();
    const QString key = lookupKey(peer, peer.isLinkLocal() ? interfaceOf(peer) : 0);
    if (const auto it = known.constFind(key); it != known.cend() && now - it->readMs < KnownForMs)
        return it->computer;
    if (known.size() > MaxKnown)
        known.clear();
    // What the table says of every neighbour now, so that a burst of connections from many
    // addresses reads it once.
    for (const Entry& entry : read()) {
        const int index = entry.address.isLinkLocal() ? entry.interfaceIndex : 0;
        known.insert(lookupKey(entry.address, index), Known{computerKey(entry), now});
    }
    // A peer the table does not hold is no neighbour for as long.
    auto it = known.find(key);
    if (it == known.end() || it->readMs != now)
        it = known.insert(key, Known{QString(), now});
    return it->computer;
}

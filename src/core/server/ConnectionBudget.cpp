#include "core/server/ConnectionBudget.h"

#include "core/platform/FreeMemory.h"
#include "core/server/LingeringClose.h"

#include <QDebug>
#include <QPointer>
#include <QAbstractSocket>

#include <algorithm>

namespace {

const QString ComputerPrefix = QStringLiteral("computer ");

// The address as IPv4, when it is one or a mapped one.
std::optional<quint32> ipv4Of(const QHostAddress& peer)
{
    bool isIPv4 = false;
    const quint32 v4 = peer.toIPv4Address(&isIPv4);
    return isIPv4 ? std::optional<quint32>(v4) : std::nullopt;
}

} // namespace

bool ConnectionBudget::isLoopback(const QHostAddress& peer)
{
    const std::optional<quint32> v4 = ipv4Of(peer);
    return v4 ? QHostAddress(*v4).isLoopback() : peer.isLoopback();
}

QString ConnectionBudget::peerKey(const QHostAddress& peer)
{
    if (const std::optional<quint32> v4 = ipv4Of(peer))
        return QHostAddress(*v4).toString();
    if (peer.isLoopback())
        return peer.toString();
    // Every host on a link has its address in the same fe80::/64 and may take as many as
    // it likes: nothing tells one such host from another, so the link of an interface
    // counts as one host and leaves the rest of the table to the others.
    if (peer.isLinkLocal())
        return QStringLiteral("fe80::/64%") + peer.scopeId();
    // One host is handed a whole /64 and may use any address in it.
    Q_IPV6ADDR address = peer.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        address[i] = 0;
    return QHostAddress(address).toString() + QStringLiteral("/64");
}

QString ConnectionBudget::addressKey(const QHostAddress& peer)
{
    if (const std::optional<quint32> v4 = ipv4Of(peer))
        return QHostAddress(*v4).toString();
    QHostAddress bare = peer;
    bare.setScopeId(QString());
    return peer.isLinkLocal() ? bare.toString() + QLatin1Char('%') + peer.scopeId()
                              : bare.toString();
}

ConnectionBudget::ConnectionBudget(QObject* parent) : QObject(parent)
{
    clock.start();
}

void ConnectionBudget::tableAnswered(bool readable, const QString& why)
{
    if (readable == !tableClosed)
        return;
    tableClosed = !readable;
    if (tableClosed) {
        qWarning().noquote()
            << "Command server: the neighbour table cannot be read (" + why
                   + "); computers on this machine's links are told apart by address alone, "
                     "the link-local addresses of an interface as one host and IPv4 "
                     "addresses by /24 when the connections are full";
    } else {
        qInfo().noquote() << "Command server: the neighbour table can be read again; "
                             "computers on this machine's links are told by their link-layer "
                             "addresses";
    }
}

bool ConnectionBudget::showsIPv4(const QString& link)
{
    if (linkShowsIPv4.value(link))
        return true;
    for (const Address& address : std::as_const(addresses)) {
        if (address.link == link && ipv4Of(address.peer))
            return linkShowsIPv4[link] = true;
    }
    bool guess = false;
    const bool shows = ipv4Links.shows(link, &guess).value_or(false);
    // A guess is not kept: the table, read again, tells the link if it shows one.
    if (guess) {
        linksGuessed = true;
        return shows;
    }
    return linkShowsIPv4[link] = shows;
}

ConnectionBudget::Address& ConnectionBudget::place(const QHostAddress& peer, Ask ask)
{
    const QString key = addressKey(peer);
    auto it = addresses.find(key);
    if (it == addresses.end()) {
        Address fresh;
        fresh.peer = peer;
        fresh.host = fresh.group = peerKey(peer);
        it = addresses.insert(key, fresh);
        ask = Ask::Always;
    }
    if (isLoopback(peer))
        return *it;
    // An address the table names keeps its link while it holds anything here: an entry
    // being probed again on a loaded machine does not make its computer another host.
    if (ask == Ask::Always || (ask == Ask::IfUnnamed && it->link.isEmpty())) {
        const NeighbourTable::Lookup lookup = NeighbourTable::find(peer);
        tableAnswered(lookup.answer != NeighbourTable::Lookup::Unreadable, lookup.why);
        if (lookup.answer == NeighbourTable::Lookup::Named && lookup.link != it->link)
            name(*it, lookup.link);
        else if (lookup.answer == NeighbourTable::Lookup::NotNamed && it->link.isEmpty())
            awaitName(*it, lookup.interfaceIndex);
    }
    settle(*it);
    return *it;
}

void ConnectionBudget::name(Address& address, const QString& link)
{
    stopAwaiting(address);
    if (!address.link.isEmpty() && --linkAddresses[address.link] <= 0) {
        linkAddresses.remove(address.link);
        linkShowsIPv4.remove(address.link);
    }
    address.link = link;
    ++linkAddresses[link];
    // A link-layer address seen with a new address is asked of the table again: its
    // computer's IPv4 address may have been resolved since.
    if (!linkShowsIPv4.value(link))
        linkShowsIPv4.remove(link);
    if (ipv4Of(address.peer) && !linkShowsIPv4.value(link)) {
        // An IPv4 address makes its link-layer address a computer's: the others of that
        // link join it.
        linkShowsIPv4[link] = true;
        for (Address& other : addresses) {
            if (other.link == link)
                settle(other);
        }
    }
}

void ConnectionBudget::awaitName(Address& address, int interfaceIndex)
{
    const std::optional<quint32> v4 = ipv4Of(address.peer);
    if (!v4 || interfaceIndex <= 0 || address.awaitedOn == interfaceIndex)
        return;
    stopAwaiting(address);
    if (!ipv4Links.await(interfaceIndex, *v4))
        return;
    address.awaitedOn = interfaceIndex;
    ++awaiting;
}

void ConnectionBudget::stopAwaiting(Address& address)
{
    if (address.awaitedOn == 0)
        return;
    ipv4Links.stopAwaiting(address.awaitedOn, *ipv4Of(address.peer));
    address.awaitedOn = 0;
    --awaiting;
}

void ConnectionBudget::takeNames()
{
    // Nothing is read while no address waits, so that a budget without one costs nothing
    // more; with any number waiting, the notifications read since are all it costs.
    if (awaiting > 0) {
        for (const NeighbourTable::IPv4Links::Named& named : ipv4Links.newlyNamed()) {
            const auto it = addresses.find(QHostAddress(named.address).toString());
            if (it == addresses.end() || it->awaitedOn != named.interfaceIndex)
                continue;
            name(*it, named.link);
            settle(*it);
        }
    }
    // Links placed by a guess while the table was being read again join their computer
    // once the read shows that they are one.
    if (!linksGuessed)
        return;
    const std::optional<QStringList> shown = ipv4Links.newlyShown();
    if (!shown)
        return;
    linksGuessed = false;
    for (const QString& link : *shown) {
        if (!linkAddresses.contains(link) || linkShowsIPv4.value(link))
            continue;
        linkShowsIPv4[link] = true;
        for (Address& address : addresses) {
            if (address.link == link)
                settle(address);
        }
    }
}

void ConnectionBudget::settle(Address& address)
{
    const QString key = addressKey(address.peer);
    QString host = peerKey(address.peer);
    if (!address.link.isEmpty() && showsIPv4(address.link))
        host = ComputerPrefix + address.link;
    QString group = host;
    // Nothing tells the hosts of an IPv4 network beyond a router apart, and one computer may
    // be given many of its addresses: they count together when the table must make room.
    if (const std::optional<quint32> v4 = ipv4Of(address.peer);
        v4 && host == key && !isLoopback(address.peer))
        group = QHostAddress(*v4 & 0xffffff00u).toString() + QStringLiteral("/24");
    address.alone = host == key;
    if (host == address.host && group == address.group)
        return;
    // What the address holds moves with it, though its new host may then hold more than a
    // share (connections admitted before the table named the address): the excess is not
    // taken back, but the host is admitted nothing more until it falls below its share, and
    // as the heaviest it gives first when the server must make room for another.
    const Held held = address.held;
    count(key, -held.connections, -held.bytes);
    address.host = host;
    address.group = group;
    count(key, held.connections, held.bytes);
}

void ConnectionBudget::count(const QString& key, int connections, qint64 bytes)
{
    Address& address = addresses[key];
    address.held.connections += connections;
    address.held.bytes += bytes;
    Held& host = hosts[address.host];
    host.connections += connections;
    host.bytes += bytes;
    if (host.connections == 0 && host.bytes == 0)
        hosts.remove(address.host);
    if (connections != 0 && (groups[address.group] += connections) <= 0)
        groups.remove(address.group);
}

void ConnectionBudget::forgetIfEmpty(const QString& key)
{
    const auto it = addresses.find(key);
    if (it == addresses.end() || it->held.connections != 0 || it->held.bytes != 0)
        return;
    stopAwaiting(*it);
    if (!it->link.isEmpty() && --linkAddresses[it->link] <= 0) {
        linkAddresses.remove(it->link);
        linkShowsIPv4.remove(it->link);
    }
    addresses.erase(it);
}

ConnectionBudget::Host ConnectionBudget::hostOf(const QHostAddress& peer)
{
    takeNames();
    place(peer, Ask::IfNew);
    const Host host{peer, addressKey(peer), isLoopback(peer)};
    forgetIfEmpty(host.address);
    return host;
}

QString ConnectionBudget::hostKey(const QHostAddress& peer)
{
    if (isLoopback(peer))
        return peerKey(peer);
    takeNames();
    const QString key = addressKey(peer);
    const QString host = place(peer, Ask::IfUnnamed).host;
    forgetIfEmpty(key);
    return host;
}

QString ConnectionBudget::hostKeyOf(const Host& host) const
{
    const auto it = addresses.constFind(host.address);
    return it == addresses.cend() ? peerKey(host.peer) : it->host;
}

bool ConnectionBudget::admit(QAbstractSocket* socket)
{
    const QHostAddress peer = socket->peerAddress();
    const bool loopback = isLoopback(peer);
    takeNames();
    Address& address = place(peer, Ask::Always);
    const QString key = addressKey(peer);
    const int share = current.maxConnectionsPerPeer;
    const int room = current.maxConnections + (loopback ? current.loopbackReserve : 0);
    if (hosts.value(address.host).connections >= share
        || !addressMayTake(address.held.connections, 1, share, address.alone)
        || (holders.size() >= room && !makeRoomFor(address, loopback))) {
        forgetIfEmpty(key);
        return false;
    }
    holders.insert(socket, Holder{key, socket, clock.nsecsElapsed()});
    count(key, 1, 0);
    // The descriptor is free once the socket disconnects, though the object may live on.
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket]() { release(socket); });
    connect(socket, &QObject::destroyed, this, [this](QObject* gone) { release(gone); });
    connect(socket, &QIODevice::readyRead, this, [this, socket]() {
        const auto it = holders.find(socket);
        if (it != holders.end())
            it->activeNs = clock.nsecsElapsed();
    });
    connect(socket, &QIODevice::bytesWritten, this, [this, socket]() {
        const auto it = holders.find(socket);
        if (it != holders.end())
            it->activeNs = clock.nsecsElapsed();
    });
    return true;
}

void ConnectionBudget::countBacklog(QAbstractSocket* socket)
{
    const auto it = holders.find(socket);
    if (it == holders.end())
        return;
    const qint64 now = socket->bytesToWrite();
    heldBytes += now - it->backlog;
    highBytes = std::max(highBytes, heldBytes);
    count(it->address, 0, now - it->backlog);
    it->backlog = now;
}

bool ConnectionBudget::makeRoomFor(const Address& newcomer, bool loopback)
{
    // The operator's own connections are not given up to another computer.
    const auto mayGive = [loopback](const QString& name) {
        return loopback || !isLoopback(QHostAddress(name));
    };
    const int newcomers = groups.value(newcomer.group);
    // A group that holds clearly more than the newcomer's gives, from its heaviest host; the
    // hosts of one IPv4 subnet beyond a router are told apart by nothing, so one computer
    // with hundreds of its addresses is a group, and leaves the table to the others.
    QString heavyGroup;
    int most = newcomers + 1;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        if (it.value() > most && it.key() != newcomer.group && mayGive(it.key())) {
            heavyGroup = it.key();
            most = it.value();
        }
    }
    // Else a host that holds clearly more than the newcomer, in a group no lighter than the
    // newcomer's, so that hosts of a lighter group keep what they hold.
    QHash<QString, int> heavy;
    for (const Holder& holder : std::as_const(holders)) {
        const Address& address = *addresses.constFind(holder.address);
        if (heavyGroup.isEmpty() ? groups.value(address.group) >= newcomers
                                 : address.group == heavyGroup)
            ++heavy[address.host];
    }
    QString victimHost;
    int heaviest = heavyGroup.isEmpty() ? hosts.value(newcomer.host).connections + 1 : 0;
    for (auto it = heavy.cbegin(); it != heavy.cend(); ++it) {
        if (it.value() > heaviest && mayGive(it.key())) {
            victimHost = it.key();
            heaviest = it.value();
        }
    }
    if (victimHost.isEmpty())
        return false;
    const Holder* idlest = nullptr;
    for (const Holder& holder : std::as_const(holders)) {
        if (addresses.constFind(holder.address)->host == victimHost
            && (!idlest || holder.activeNs < idlest->activeNs))
            idlest = &holder;
    }
    if (!idlest)
        return false;
    QAbstractSocket* victim = idlest->socket;
    release(victim);
    LingeringClose::letGo(victim);
    return true;
}

void ConnectionBudget::release(QObject* socket)
{
    const auto it = holders.constFind(socket);
    if (it == holders.cend())
        return;
    const QString key = it->address;
    heldBytes -= it->backlog;
    count(key, -1, -it->backlog);
    holders.erase(it);
    forgetIfEmpty(key);
}

bool ConnectionBudget::hasRoomFor(qint64 bytes, const Host& host) const
{
    if (host.loopback)
        return heldBytes + bytes <= current.maxBufferedBytes;
    // Another computer leaves the reserve to this one, and to the other computers what
    // passes its share.
    const qint64 limit =
        current.maxBufferedBytes
        - std::clamp<qint64>(current.loopbackReserveBytes, 0, current.maxBufferedBytes);
    const qint64 share = current.maxBufferedBytesPerPeer;
    const auto it = addresses.constFind(host.address);
    const bool alone = it == addresses.cend() || it->alone;
    return heldBytes + bytes <= limit && hosts.value(hostKeyOf(host)).bytes + bytes <= share
           && addressMayTake(it == addresses.cend() ? 0 : it->held.bytes, bytes, share, alone);
}

std::shared_ptr<void> ConnectionBudget::reserve(qint64 bytes, const Host& host)
{
    struct Reservation
    {
        Reservation(ConnectionBudget* budget, qint64 bytes, const Host& host)
            : budget(budget), bytes(bytes), host(host)
        {
        }
        QPointer<ConnectionBudget> budget;
        qint64 bytes = 0;
        Host host;
        ~Reservation()
        {
            if (budget)
                budget->giveBytes(bytes, host);
        }
    };
    if (!takeBytes(bytes, host))
        return {};
    return std::make_shared<Reservation>(this, bytes, host);
}

bool ConnectionBudget::takeBytes(qint64 bytes, const Host& host)
{
    takeNames();
    // An address that holds nothing any more is placed again, as the table names it now.
    if (!addresses.contains(host.address))
        place(host.peer, Ask::IfNew);
    if (!hasRoomFor(bytes, host)) {
        forgetIfEmpty(host.address);
        return false;
    }
    heldBytes += bytes;
    highBytes = std::max(highBytes, heldBytes);
    count(host.address, 0, bytes);
    return true;
}

void ConnectionBudget::giveBytes(qint64 bytes, const Host& host)
{
    heldBytes -= bytes;
    count(host.address, 0, -bytes);
    forgetIfEmpty(host.address);
    if (givingBack || highBytes < GiveBackAfterBytes || heldBytes > highBytes / 8)
        return;
    givingBack = true;
    // Once, after the connections of this turn have let go of theirs.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            givingBack = false;
            highBytes = heldBytes;
            FreeMemory::giveBack();
        },
        Qt::QueuedConnection);
}

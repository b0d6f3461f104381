#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The computers on this machine's links as the kernel knows them (ARP for IPv4, neighbour
// discovery for IPv6): the link-layer address each address of a neighbour comes from. A peer
// beyond a router is not in the table (the router is), nor is this machine itself. A
// link-layer address names no computer for certain: one computer may show many (a macvlan
// for each address, virtual machines) and many may show one (a repeater, a proxy-ARP bridge).
namespace NeighbourTable {

struct Entry
{
    QHostAddress address;
    int interfaceIndex = 0;
    QByteArray linkAddress;
};

// What the table says of one address.
struct Lookup
{
    enum Answer {
        // The link-layer address it comes from is known: `link`.
        Named,
        // Beyond a router, this machine's own, or not (yet) resolved.
        NotNamed,
        // The table cannot be asked (netlink refused, as in a sandbox); `why` tells.
        Unreadable,
    };
    Answer answer = NotNamed;
    // "<link-layer address>%<interface index>": a sender on one link.
    QString link;
    QString why;
};

// Asks the kernel, now, which link-layer address `peer` comes from: the route to it says
// whether it is on one of this machine's links, and the neighbour entry of that link names
// it. A few small requests, answered at once, so that it may be asked for every connection.
Lookup find(const QHostAddress& peer);

// The links the table names for IPv4 addresses on the interface `interfaceIndex` now (0: on
// every interface); empty where the table cannot be read. Its IPv6 entries, however many,
// are not read.
std::optional<QSet<QString>> linksOfIPv4(int interfaceIndex = 0);

// The neighbours whose link-layer address is known now; empty where the table cannot be
// read.
std::optional<QList<Entry>> read();

} // namespace NeighbourTable

#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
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
    // The interface of the link the address is on, 0 beyond a router or where none is.
    int interfaceIndex = 0;
    QString why;
};

// Asks the kernel, now, which link-layer address `peer` comes from: the route to it says
// whether it is on one of this machine's links, and the neighbour entry of that link names
// it. A few small requests, answered at once, so that it may be asked for every connection.
Lookup find(const QHostAddress& peer);

// Whether the table names an IPv4 address of a link, asked for each address a server
// admits. Reading the IPv4 entries for each question would cost as much as the table is
// large, and a neighbour may make new addresses at will; so the table is read whole once, at
// the first question, and then kept as the kernel changes it (its neighbour notifications,
// read as they come and before each answer, so that an answer is the table's as of the
// question). When the notifications overflow, the thread that reads them reads the table
// whole again, and the asking thread is not held meanwhile: its answers are the entries as
// kept, and what the read changes of them is told (`newlyNamed`, `newlyShown`). IPv6
// entries, however many, are not kept.
class IPv4Links
{
public:
    IPv4Links();
    ~IPv4Links();
    IPv4Links(const IPv4Links&) = delete;
    IPv4Links& operator=(const IPv4Links&) = delete;

    // Whether an IPv4 entry names `link` ("<link-layer address>%<interface index>") now;
    // empty where the table cannot be read (see `why`). The table of the network namespace
    // the calling thread was in at the first question is the one kept. `guess` is set when
    // notifications were lost and the table is still to be read again: the next
    // `newlyShown` after that read tells the link if an entry names it then.
    std::optional<bool> shows(const QString& link, bool* guess = nullptr);
    QString why;

    // An IPv4 address on the link of `interfaceIndex` that no entry names yet (not yet
    // resolved, or its entry taken back by the kernel): once one does, the next
    // `newlyNamed` tells it, so that the caller need not ask the kernel of it again and
    // again. False where the table cannot be read (see `why`).
    bool await(int interfaceIndex, quint32 address);
    void stopAwaiting(int interfaceIndex, quint32 address);
    struct Named
    {
        int interfaceIndex = 0;
        quint32 address = 0;
        QString link;
    };
    // The awaited addresses an entry has named since the last call, each awaited no more.
    // What the kernel has told so far is read first; the calling thread asks the kernel
    // nothing (where the notifications have no thread of their own, it reads the table
    // whole after they were lost).
    QList<Named> newlyNamed();
    // Of the links `shows` guessed, those an IPv4 entry names in the read of the table that
    // followed; nullopt while that read is still to come.
    std::optional<QStringList> newlyShown();

private:
    bool opened();
    struct Watch;
    std::unique_ptr<Watch> watch;
};

// The neighbours whose link-layer address is known now; empty where the table cannot be
// read.
std::optional<QList<Entry>> read();

} // namespace NeighbourTable

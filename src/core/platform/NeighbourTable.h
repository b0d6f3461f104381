#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

// The computers on this machine's links, as the kernel's neighbour table knows them (ARP
// for IPv4, neighbour discovery for IPv6). Every address one computer uses on a link, IPv4,
// IPv6 link-local or global, reaches this machine from the same link-layer address, so that
// address tells one computer whatever addresses it comes from. A peer beyond a router is not
// in the table (the router is), nor is this machine itself.
class NeighbourTable
{
public:
    struct Entry
    {
        QHostAddress address;
        int interfaceIndex = 0;
        QByteArray linkAddress;
    };

    // The neighbours whose link-layer address is known now; empty where the table cannot be
    // read.
    static QList<Entry> read();

    // The computer `peer` is on this machine's links, "<link-layer address>%<interface
    // index>", or empty when it is none of them. Answers from what the table said within the
    // last second; a peer it did not know then is looked up afresh, as a computer that
    // connects has just been resolved by the kernel.
    QString computerOf(const QHostAddress& peer);

private:
    struct Known
    {
        QString computer;
        qint64 readMs = 0;
    };
    QHash<QString, Known> known;
    QElapsedTimer clock;
};

#pragma once

// Header-only: tests that include it link QtNetwork through the core library.

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

#include <algorithm>

// A free loopback port for a server another process opens later. A port found by
// listening on port 0 comes from the system's ephemeral range, from which every test
// running beside this one takes ports too: one released there may be taken again
// before the other process opens it, and its clients then meet a stranger. Ports below
// that range are handed out only on request, so one found free there stays free.
inline quint16 freeLoopbackPort()
{
    int low = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> bounds = range.readAll().simplified().split(' ');
        if (!bounds.isEmpty())
            low = bounds.first().toInt();
    }
    const int first = std::max(1024, low - 12000);
    for (int attempt = 0; first < low && attempt < 100; ++attempt) {
        const auto port = quint16(QRandomGenerator::global()->bounded(first, low));
        // Free on every address, so that a server listening on any of them fits too.
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, port))
            return port;
    }
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Whether a server on this machine has the loopback port (IPv4): it listens there, or
// serves a connection from it. A server that takes one client and stops listening (as a
// camera may) can have done both between two looks at the table, when a client waits to
// connect.
inline bool loopbackPortServing(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    const QByteArray any = "00000000:" + local.mid(9);
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // sl, local address, remote address, state (0A: listening, 01: connected)
        if (fields.size() > 3 && (fields.at(3) == "0A" || fields.at(3) == "01")
            && (fields.at(1) == local || fields.at(1) == any))
            return true;
    }
    return false;
}

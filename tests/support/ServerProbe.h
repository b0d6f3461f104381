#pragma once

// Header-only, like RawHttp.h: tests that include it link QtNetwork through the core
// library.

#include "support/RawHttp.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

// An operator's client on this machine: asks the server for a command every Period ms on
// one kept connection and notes the slowest answer, while a test runs.
class ServerProbe : public QObject
{
public:
    // How often it asks; an answer that comes between two asks is seen at the next.
    static constexpr int Period = 50;

    explicit ServerProbe(quint16 port, const QByteArray& target = "/count")
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        connect(&socket, &QTcpSocket::readyRead, this, [this]() {
            data += socket.readAll();
            const QList<RawReply> replies = RawReply::parse(data, {false});
            if (replies.isEmpty())
                return;
            answered += replies.first().status == 200;
            slowest = std::max(slowest, sent.elapsed());
            waiting = false;
        });
        connect(&timer, &QTimer::timeout, this, [this, target]() {
            if (waiting) {
                slowest = std::max(slowest, sent.elapsed());
                return;
            }
            if (socket.state() != QAbstractSocket::ConnectedState)
                return;
            waiting = true;
            ++asked;
            sent.start();
            socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        });
        timer.start(Period);
    }

    QTcpSocket socket;
    QTimer timer;
    QElapsedTimer sent;
    QByteArray data;
    bool waiting = false;
    int asked = 0;
    int answered = 0;
    qint64 slowest = 0;
};

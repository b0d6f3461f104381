#pragma once

// Header-only, like RawHttp.h: tests that include it link QtNetwork through the
// core library.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>

#include <sys/ioctl.h>

#include "support/WaitGuard.h"

#include <algorithm>
#include <optional>

// A WebSocket client on a plain socket that writes frames exactly as asked
// (unmasked, fragmented, with reserved bits) and reads what the server sends
// back frame by frame, so that the server's framing can be checked.
class RawWebSocket
{
public:
    struct Frame
    {
        bool fin = true;
        quint8 opcode = 0;
        QByteArray payload;
        // The close code of a close frame.
        int closeCode() const
        {
            return payload.size() >= 2 ? (quint8(payload[0]) << 8) | quint8(payload[1]) : -1;
        }
    };

    QTcpSocket socket;

    static QByteArray handshake(const QByteArray& extraHeaders = {},
                                const QByteArray& key = "dGhlIHNhbXBsZSBub25jZQ==")
    {
        return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
               "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: "
               + key + "\r\n" + extraHeaders + "\r\n";
    }

    // Connects and sends `request`; the status of the server's answer (101 when the
    // connection is open for frames), or 0 when none came.
    int open(quint16 port, const QByteArray& request = handshake())
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(TestWaitGuardMs))
            return 0;
        socket.write(request);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < TestWaitGuardMs) {
            in += socket.readAll();
            const qsizetype end = in.indexOf("\r\n\r\n");
            if (end >= 0) {
                head = in.left(end);
                in.remove(0, end + 4);
                return head.split(' ').value(1).toInt();
            }
            if (socket.state() != QAbstractSocket::ConnectedState)
                break;
            waitForData(100);
        }
        return 0;
    }

    static QByteArray frame(quint8 opcode, const QByteArray& payload, bool fin = true,
                            bool masked = true, quint8 reserved = 0)
    {
        QByteArray out;
        out.append(char((fin ? 0x80 : 0) | (reserved & 0x70) | opcode));
        const char mask = masked ? char(0x80) : char(0);
        const qint64 length = payload.size();
        if (length < 126) {
            out.append(char(mask | char(length)));
        } else if (length < 65536) {
            out.append(char(mask | 126));
            out.append(char(length >> 8));
            out.append(char(length & 0xFF));
        } else {
            out.append(char(mask | 127));
            for (int shift = 56; shift >= 0; shift -= 8)
                out.append(char((quint64(length) >> shift) & 0xFF));
        }
        QByteArray body = payload;
        if (masked) {
            const quint32 key = QRandomGenerator::global()->generate();
            const char bytes[4] = {char(key >> 24), char(key >> 16), char(key >> 8), char(key)};
            out.append(bytes, 4);
            for (qsizetype i = 0; i < body.size(); ++i)
                body[i] = char(body[i] ^ bytes[i & 3]);
        }
        return out + body;
    }

    void send(quint8 opcode, const QByteArray& payload, bool fin = true)
    {
        socket.write(frame(opcode, payload, fin));
    }

    // The next frame from the server, or none within the time or once the connection ends.
    std::optional<Frame> read(int timeoutMs = TestWaitGuardMs)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            in += socket.readAll();
            if (std::optional<Frame> frame = take())
                return frame;
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0 || socket.state() != QAbstractSocket::ConnectedState)
                return std::nullopt;
            waitForData(int(std::min<qint64>(left, 100)));
        }
    }

    // The next frame of what has come, without waiting for more.
    std::optional<Frame> poll()
    {
        in += socket.readAll();
        return take();
    }

    // Frames until a close frame or the end of the connection; the close code, or
    // -1 when the connection ended without one.
    int readUntilClosed(int timeoutMs = TestWaitGuardMs)
    {
        while (std::optional<Frame> next = read(timeoutMs)) {
            if (next->opcode == 0x8)
                return next->closeCode();
        }
        return -1;
    }

    bool waitClosed(int timeoutMs = TestWaitGuardMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (socket.state() != QAbstractSocket::UnconnectedState) {
            socket.readAll();
            if (clock.elapsed() > timeoutMs)
                return false;
            waitForData(50);
        }
        return true;
    }

    QByteArray head;

    // The server's end of this connection, when the server runs in this process.
    QTcpSocket* peerIn(const QObject& server) const
    {
        for (QTcpSocket* candidate : server.findChildren<QTcpSocket*>()) {
            if (candidate->peerPort() == socket.localPort()
                && candidate->localPort() == socket.peerPort())
                return candidate;
        }
        return nullptr;
    }

    // Bytes written that the server's kernel has not acknowledged yet.
    int unacknowledged() const
    {
        int count = 0;
        return ::ioctl(int(socket.socketDescriptor()), TIOCOUTQ, &count) == 0 ? count : -1;
    }

private:
    // The server runs on this thread: waiting must run the event loop, never block it.
    void waitForData(int ms)
    {
        QSignalSpy ready(&socket, &QTcpSocket::readyRead);
        if (socket.bytesAvailable() == 0 && socket.state() == QAbstractSocket::ConnectedState)
            ready.wait(ms);
    }

    std::optional<Frame> take()
    {
        if (in.size() < 2)
            return std::nullopt;
        Frame frame;
        frame.fin = quint8(in[0]) & 0x80;
        frame.opcode = quint8(in[0]) & 0x0F;
        qint64 length = quint8(in[1]) & 0x7F;
        qsizetype at = 2;
        if (length == 126) {
            if (in.size() < 4)
                return std::nullopt;
            length = (quint8(in[2]) << 8) | quint8(in[3]);
            at = 4;
        } else if (length == 127) {
            if (in.size() < 10)
                return std::nullopt;
            length = 0;
            for (int i = 2; i < 10; ++i)
                length = (length << 8) | quint8(in[i]);
            at = 10;
        }
        if (in.size() < at + length)
            return std::nullopt;
        frame.payload = in.mid(at, length);
        in.remove(0, at + length);
        return frame;
    }

    QByteArray in;
};

#include "core/server/LingeringClose.h"

#include "core/platform/SocketShutdown.h"

#include <QAbstractSocket>
#include <QTimer>
#include <QVariant>

namespace LingeringClose {

void start(QAbstractSocket* socket, int lingerMs)
{
    static const char* const HalfClosed = "tarvexHalfClosed";
    // Once this side has ended and the peer has too, or gone, nothing is left to wait for.
    // A socket read straight from the kernel is told of the peer's end by no one else.
    const auto closeOncePeerDone = [socket]() {
        if (!socket->property(HalfClosed).toBool() || socket->bytesAvailable() > 0)
            return;
        const SocketShutdown::PeerInput input =
            SocketShutdown::peerInput(socket->socketDescriptor());
        if (input == SocketShutdown::PeerInput::Ended
            || input == SocketShutdown::PeerInput::Failed)
            socket->abort();
    };
    const auto shutWhenSent = [socket, closeOncePeerDone]() {
        if (socket->bytesToWrite() > 0 || socket->property(HalfClosed).toBool()
            || socket->state() != QAbstractSocket::ConnectedState)
            return;
        socket->setProperty(HalfClosed, true);
        if (!SocketShutdown::shutdownWrite(socket->socketDescriptor()))
            socket->disconnectFromHost();
        else
            closeOncePeerDone();
    };
    QObject::connect(socket, &QIODevice::bytesWritten, socket, shutWhenSent);
    QObject::connect(socket, &QIODevice::readyRead, socket, [socket, closeOncePeerDone]() {
        socket->skip(socket->bytesAvailable());
        closeOncePeerDone();
    });
    // The socket's own timer, gone with it: a single shot aimed at it would outlive a
    // socket closed sooner, holding a timer for the whole linger.
    auto* linger = new QTimer(socket);
    linger->setSingleShot(true);
    QObject::connect(linger, &QTimer::timeout, socket, &QAbstractSocket::abort);
    linger->start(lingerMs);
    socket->skip(socket->bytesAvailable());
    socket->flush();
    shutWhenSent();
}

} // namespace LingeringClose

#include "core/server/LingeringClose.h"

#include "core/platform/SocketShutdown.h"

#include <QTcpSocket>
#include <QTimer>

namespace LingeringClose {

void start(QTcpSocket* socket, int lingerMs)
{
    static const char* const HalfClosed = "tarvexHalfClosed";
    const auto shutWhenSent = [socket]() {
        if (socket->bytesToWrite() > 0 || socket->property(HalfClosed).toBool()
            || socket->state() != QAbstractSocket::ConnectedState)
            return;
        socket->setProperty(HalfClosed, true);
        if (!SocketShutdown::shutdownWrite(socket->socketDescriptor()))
            socket->disconnectFromHost();
    };
    QObject::connect(socket, &QIODevice::bytesWritten, socket, shutWhenSent);
    QObject::connect(socket, &QIODevice::readyRead, socket,
                     [socket]() { socket->skip(socket->bytesAvailable()); });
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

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
    QTimer::singleShot(lingerMs, socket, &QAbstractSocket::abort);
    socket->skip(socket->bytesAvailable());
    socket->flush();
    shutWhenSent();
}

} // namespace LingeringClose

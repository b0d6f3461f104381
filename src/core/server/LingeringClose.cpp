#include "core/server/LingeringClose.h"

#include "core/platform/SocketQueue.h"
#include "core/platform/SocketShutdown.h"

#include <QAbstractSocket>
#include <QTimer>
#include <QVariant>

#include <algorithm>

namespace LingeringClose {

namespace {

const char* const HalfClosed = "tarvexHalfClosed";

// Whether the kernel still holds bytes for the peer: sent and not acknowledged, or not sent.
// Where the system does not tell, it may.
bool kernelHolds(const QAbstractSocket* socket)
{
    return !SocketQueue::tells() || SocketQueue::unsentBytes(socket->socketDescriptor()) > 0;
}

} // namespace

void endSending(QAbstractSocket* socket)
{
    if (socket->property(HalfClosed).toBool()
        || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->setProperty(HalfClosed, true);
    if (!SocketShutdown::shutdownWrite(socket->socketDescriptor()))
        socket->disconnectFromHost();
}

void letGo(QAbstractSocket* socket, bool owed)
{
    if (owed || socket->bytesToWrite() > 0 || kernelHolds(socket))
        SocketShutdown::dropUnsentOnClose(socket->socketDescriptor());
    socket->abort();
}

void start(QAbstractSocket* socket, int lingerMs)
{
    // Looks again while the peer has ended but the kernel still sends it what it was given.
    auto* drained = new QTimer(socket);
    drained->setInterval(std::clamp(lingerMs / 8, 10, 250));
    // Once this side has ended and the peer has too, or gone, nothing is left to wait for
    // but what the kernel still holds for the peer: closed before the peer has taken it, the
    // connection would be sent on by the kernel, orphaned, after it no longer counts.
    // A socket read straight from the kernel is told of the peer's end by no one else.
    const auto closeOncePeerDone = [socket, drained]() {
        if (!socket->property(HalfClosed).toBool() || socket->bytesAvailable() > 0)
            return;
        const SocketShutdown::PeerInput input =
            SocketShutdown::peerInput(socket->socketDescriptor());
        if (input == SocketShutdown::PeerInput::Failed) {
            socket->abort();
        } else if (input == SocketShutdown::PeerInput::Ended) {
            if (SocketQueue::tells() && kernelHolds(socket))
                drained->start();
            else
                socket->abort();
        }
    };
    QObject::connect(drained, &QTimer::timeout, socket, closeOncePeerDone);
    const auto shutWhenSent = [socket, closeOncePeerDone]() {
        if (socket->bytesToWrite() > 0 || socket->state() != QAbstractSocket::ConnectedState)
            return;
        endSending(socket);
        closeOncePeerDone();
    };
    QObject::connect(socket, &QIODevice::bytesWritten, socket, shutWhenSent);
    QObject::connect(socket, &QIODevice::readyRead, socket, [socket, closeOncePeerDone]() {
        socket->skip(socket->bytesAvailable());
        closeOncePeerDone();
    });
    // The socket's own timer, gone with it: a single shot aimed at it would outlive a
    // socket closed sooner, holding a timer for the whole linger. A peer that has not taken
    // everything by then gets none of the rest.
    auto* linger = new QTimer(socket);
    linger->setSingleShot(true);
    QObject::connect(linger, &QTimer::timeout, socket, [socket]() { letGo(socket); });
    linger->start(lingerMs);
    socket->skip(socket->bytesAvailable());
    socket->flush();
    shutWhenSent();
}

} // namespace LingeringClose

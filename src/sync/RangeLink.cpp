#include "sync/RangeLink.h"

#include <QNetworkProxy>
#include <QTcpSocket>

#include <algorithm>
#include <cstring>

RangeLink::RangeLink(Handlers linkHandlers, qint64 maxBody)
    : handlers(std::move(linkHandlers)), maxBodyBytes(maxBody)
{
}

RangeLink::~RangeLink()
{
    close();
}

void RangeLink::open(const QHostAddress& host, quint16 port)
{
    close();
    socket = std::make_unique<QTcpSocket>();
    QTcpSocket* s = socket.get();
    s->setProxy(QNetworkProxy::NoProxy);
    // The peer's bytes wait in the kernel until this thread reads them. The socket keeps
    // one read chunk of up to this size between reads and frees larger ones, so a larger
    // bound would map fresh pages for every read of a long answer.
    s->setReadBufferSize(SocketReadBytes);
    QObject::connect(s, &QTcpSocket::connected, s, [this]() {
        up = true;
        handlers.connected();
    });
    QObject::connect(s, &QTcpSocket::readyRead, s, [this]() { readAvailable(); });
    QObject::connect(s, &QTcpSocket::disconnected, s, [this]() { onDisconnected(); });
    QObject::connect(s, &QTcpSocket::errorOccurred, s, [this](QAbstractSocket::SocketError error) {
        // The end of a connection is told by `disconnected`.
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;
        if (!up)
            return lose(false);
        onDisconnected();
    });
    s->connectToHost(host, port);
}

void RangeLink::ask(const QList<Range>& ranges, const QByteArray& requests)
{
    if (!socket || ranges.isEmpty())
        return;
    asked.append(ranges);
    socket->write(requests);
}

QList<RangeLink::Range> RangeLink::shut()
{
    QList<Range> owed = std::exchange(asked, {});
    in.clear();
    headLength = -1;
    bodyHave = 0;
    fillingSpare = -1;
    own.clear();
    up = false;
    if (socket) {
        QObject::disconnect(socket.get(), nullptr, nullptr, nullptr);
        socket->abort();
        retired.push_back(std::move(socket));
    }
    return owed;
}

void RangeLink::close()
{
    shut();
}

void RangeLink::release()
{
    retired.clear();
}

void RangeLink::fail(Fault fault)
{
    shut();
    handlers.failed(fault);
}

void RangeLink::lose(bool wasUp)
{
    const QList<Range> owed = shut();
    handlers.lost(owed, wasUp);
}

void RangeLink::onDisconnected()
{
    // Answers that came whole before the end still count.
    readAvailable();
    if (socket)
        lose(true);
}

void RangeLink::readAvailable()
{
    while (socket && socket->bytesAvailable() > 0) {
        if (headLength >= 0) {
            // A body goes straight into its own buffer as it arrives: read once, copied
            // nowhere on its way.
            QByteArray& body = filling();
            const qint64 got = socket->read(body.data() + bodyHave, head.length - bodyHave);
            if (got <= 0)
                break;
            bodyHave += got;
            if (bodyHave == head.length && !deliver())
                return;
            continue;
        }
        // A head, and the start of what follows it.
        const qint64 room = MaxHeadBytes + 1 - in.size();
        const qsizetype had = in.size();
        in.resize(had + std::min(room, socket->bytesAvailable()));
        const qint64 got = socket->read(in.data() + had, in.size() - had);
        in.resize(had + std::max<qint64>(got, 0));
        if (got <= 0)
            break;
        if (!takeAnswers())
            return;
    }
    if (socket)
        handlers.drained();
}

bool RangeLink::takeAnswers()
{
    // Answers are taken from `used` on; the buffer moves up once per read.
    qsizetype used = 0;
    for (;;) {
        const QByteArrayView rest = QByteArrayView(in).sliced(used);
        if (headLength < 0) {
            if (rest.isEmpty())
                break;
            if (asked.isEmpty()) {
                fail(Garbled);
                return false;
            }
            const qsizetype measured = PeerAnswerHead::measure(rest);
            if (measured < 0) {
                if (rest.size() <= MaxHeadBytes)
                    break;
                fail(Garbled);
                return false;
            }
            if (measured > MaxHeadBytes || !PeerAnswerHead::parse(rest.first(measured), head)) {
                fail(Garbled);
                return false;
            }
            if (head.status != 200) {
                fail(Refused);
                return false;
            }
            if (head.length < 0) {
                fail(Unframed);
                return false;
            }
            if (head.length > maxBodyBytes) {
                fail(Garbled);
                return false;
            }
            headLength = measured;
            used += measured;
            startBody();
        }
        // Whatever of the body came with its head.
        const qsizetype part = std::min<qsizetype>(in.size() - used, head.length - bodyHave);
        std::memcpy(filling().data() + bodyHave, in.constData() + used, part);
        bodyHave += part;
        used += part;
        if (bodyHave < head.length)
            break;
        if (!deliver())
            return false;
    }
    // Moved down in place, so the buffer keeps its room for the next heads.
    if (used > 0) {
        std::memmove(in.data(), in.constData() + used, in.size() - used);
        in.resize(in.size() - used);
    }
    return true;
}

bool RangeLink::deliver()
{
    const QByteArray body = filling();
    if (fillingSpare < 0)
        own.clear();
    fillingSpare = -1;
    headLength = -1;
    bodyHave = 0;
    const Range range = asked.takeFirst();
    const bool closing = head.close;
    handlers.answered(body, range, head.raw);
    if (!socket)
        return false;
    if (closing) {
        lose(true);
        return false;
    }
    return true;
}

QByteArray& RangeLink::filling()
{
    return fillingSpare < 0 ? own : spare[std::size_t(fillingSpare)];
}

void RangeLink::startBody()
{
    bodyHave = 0;
    const qsizetype size = qsizetype(head.length);
    for (std::size_t i = 0; i < spare.size(); ++i) {
        QByteArray& buffer = spare[i];
        // Only this link holds it: whoever took its last body let it go.
        if (buffer.isDetached() && buffer.capacity() >= size) {
            buffer.resize(size);
            fillingSpare = int(i);
            return;
        }
    }
    if (spare.size() < SpareBodies && size <= MaxSpareBodyBytes) {
        spare.emplace_back(size, Qt::Uninitialized);
        fillingSpare = int(spare.size() - 1);
        return;
    }
    own = QByteArray(size, Qt::Uninitialized);
    fillingSpare = -1;
}

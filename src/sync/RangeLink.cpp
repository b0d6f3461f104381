#include "sync/RangeLink.h"

#include "core/platform/LargePages.h"
#include "sync/SyncPeerConnection.h"

#include <QNetworkProxy>
#include <QTcpSocket>

#include <algorithm>
#include <cstring>

QByteArray RangeBodies::take(qsizetype size)
{
    for (auto it = buffers.begin(); it != buffers.end(); ++it) {
        // Only the pool holds it: whoever took its last body let it go.
        if (it->isDetached() && it->capacity() >= size) {
            QByteArray buffer = std::move(*it);
            buffers.erase(it);
            buffer.resize(size);
            return buffer;
        }
    }
    QByteArray buffer(size, Qt::Uninitialized);
    // A new buffer's pages are mapped at once, not faulted in one by one by the first read
    // into it: what a fresh puller spends on its buffers is then mostly their zeroing. Only
    // as much as a range asked for holds: the length of an answer is the peer's word, and
    // what lies past that is mapped as its bytes come, never on an announcement alone.
    const qsizetype mapped = std::min<qsizetype>(size, SyncPeerConnection::RawRangeBytes);
    LargePages::populate(buffer.data(), std::size_t(mapped));
    return buffer;
}

void RangeBodies::kept(const QByteArray& body)
{
    if (buffers.size() < MaxKept && body.capacity() <= MaxKeptBytes)
        buffers.push_back(body);
}

RangeLink::RangeLink(Handlers linkHandlers, qint64 maxBody, RangeBodies* bodyBuffers)
    : handlers(std::move(linkHandlers)), maxBodyBytes(maxBody), bodies(bodyBuffers)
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
    // Unbuffered: the peer's bytes wait in the kernel until this thread reads them, and
    // are read from there straight to where they go, a body into its own buffer as much
    // at once as has come, never through a buffer of the socket's and one read per chunk
    // of it.
    s->connectToHost(host, port, QIODevice::ReadWrite | QIODevice::Unbuffered);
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
    body.clear();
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
    // Answers that came whole before the end were taken as they came.
    if (socket)
        lose(true);
}

void RangeLink::readAvailable()
{
    // Read until the kernel holds nothing more; an unbuffered socket tells the end of the
    // connection only as a failed read.
    while (socket) {
        qint64 got = 0;
        if (headLength >= 0) {
            // A body goes straight into its own buffer as it arrives: read once, copied
            // nowhere on its way.
            got = socket->read(body.data() + bodyHave, head.length - bodyHave);
            if (got > 0) {
                bodyHave += got;
                if (bodyHave == head.length && !deliver())
                    return;
                continue;
            }
        } else {
            // A head, and the start of what follows it.
            const qsizetype had = in.size();
            in.resize(MaxHeadBytes + 1);
            got = socket->read(in.data() + had, in.size() - had);
            in.resize(had + std::max<qint64>(got, 0));
            if (got > 0) {
                if (!takeAnswers())
                    return;
                continue;
            }
        }
        if (got < 0)
            return onDisconnected();
        break;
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
        std::memcpy(body.data() + bodyHave, in.constData() + used, part);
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
    const QByteArray answer = std::exchange(body, {});
    if (bodies)
        bodies->kept(answer);
    headLength = -1;
    bodyHave = 0;
    const Range range = asked.takeFirst();
    const bool closing = head.close;
    handlers.answered(answer, range, head.raw);
    if (!socket)
        return false;
    if (closing) {
        lose(true);
        return false;
    }
    return true;
}

void RangeLink::startBody()
{
    bodyHave = 0;
    const qsizetype size = qsizetype(head.length);
    body = bodies ? bodies->take(size) : QByteArray(size, Qt::Uninitialized);
}

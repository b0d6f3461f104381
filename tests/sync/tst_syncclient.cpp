#include "support/TestMain.h"

#include "support/ConsoleCapture.h"
#include "support/FailingWrites.h"
#include "support/HttpFetch.h"
#include "support/PeakMemory.h"
#include "support/RefusedMd5.h"
#include "support/SyncFixture.h"
#include "support/SyncPageText.h"

#include "sync/PageNetworkSync.h"
#include "sync/RangeLink.h"
#include "sync/SyncFileIndex.h"
#include "sync/SyncFilesVerboseWidget.h"
#include "sync/SyncPeerConnection.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {
// What a pass may take of a peer's lists in these tests, and the most it may grow the
// program by while it takes them, however long: that, beside a page or two on their way.
constexpr qint64 ListBudget = qint64(32) << 20;
constexpr qint64 ListMemoryBound = ListBudget + (qint64(48) << 20);
// The most records a peer's list may hold, all its pages together.
constexpr qint64 MostListRecords = qint64(1) << 22;

// What the program writes to its output while a test keeps it, from any thread.
QMutex outputLock;
QStringList outputLines;
QtMessageHandler outputBefore = nullptr;
void keepOutput(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&outputLock);
        outputLines.append(message);
    }
    if (outputBefore)
        outputBefore(type, context, message);
}

// The steps a model has finished. They end on its worker thread, where a QSignalSpy would
// append to a list the test reads at the same time: the count is kept apart from the spy's
// thread, and outlives a step still ending when the counter goes.
class StepCount
{
public:
    explicit StepCount(NetworkSyncModel* model)
    {
        QObject::connect(model, &NetworkSyncModel::stepFinished, &context,
                         [count = count]() { ++*count; }, Qt::DirectConnection);
    }
    int size() const { return count->load(); }
    void clear() { count->store(0); }

private:
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    QObject context;
};

// The partial files of pulls under way, hidden in a folder beside their targets.
QStringList partFilesIn(const QString& folder)
{
    return QDir(folder).entryList({".sync-*"}, QDir::Files | QDir::Hidden);
}

QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// A sync peer on a free loopback port offering one project, "Sorvika", with the
// entries it is given; it reads the requests one by one and the kind of peer says
// how each is answered.
class TestPeer : public QObject
{
public:
    TestPeer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { serve(socket); });
            }
        });
    }

    quint16 port() const { return server.serverPort(); }
    static QJsonObject entry(const QString& path, const QByteArray& content)
    {
        return {{"h", SyncStubPeer::md5(content)}, {"p", path}, {"s", content.size()},
                {"c", 1000}, {"m", 0}};
    }

    int connections = 0;

protected:
    // The request answered now.
    QUrlQuery asked;

    virtual QJsonArray entries() const = 0;
    virtual void answerList(QTcpSocket* socket, const QByteArray& body) = 0;
    virtual void answerRange(QTcpSocket* socket, const QString& hash, qint64 from, qint64 to) = 0;

    static QByteArray rangeBody(const QByteArray& content, qint64 from, qint64 to)
    {
        const QJsonObject reply{{"result", true},
                                {"content", QString::fromLatin1(
                                                content.mid(from, to - from).toBase64())}};
        return QJsonDocument(reply).toJson(QJsonDocument::Compact);
    }
    // Bytes as they are, framed by their length or by the one `announced`.
    static QByteArray raw(const QByteArray& bytes, qint64 announced = -1)
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
               + QByteArray::number(announced < 0 ? bytes.size() : announced) + "\r\n\r\n"
               + bytes;
    }
    static QByteArray framedByLength(const QByteArray& body)
    {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
               + "\r\n\r\n" + body;
    }

private:
    void serve(QTcpSocket* socket)
    {
        QByteArray& buffer = buffers[socket];
        buffer += socket->readAll();
        for (qsizetype end = buffer.indexOf("\r\n\r\n"); end >= 0; end = buffer.indexOf("\r\n\r\n")) {
            const QByteArray line = buffer.left(buffer.indexOf("\r\n"));
            buffer.remove(0, end + 4);
            if (socket->state() != QAbstractSocket::ConnectedState)
                return;
            const QUrlQuery query(QUrl(QString::fromLatin1(line.split(' ').value(1))).query());
            asked = query;
            const QString action = query.queryItemValue("action");
            QJsonObject reply{{"result", true}};
            if (action == "projects") {
                reply.insert("projects", QJsonArray{"Sorvika"});
            } else if (action == "files") {
                reply.insert("files", entries());
            } else {
                answerRange(socket, query.queryItemValue("hash"),
                            query.queryItemValue("from").toLongLong(),
                            query.queryItemValue("to").toLongLong());
                continue;
            }
            answerList(socket, QJsonDocument(reply).toJson(QJsonDocument::Compact));
        }
    }

    QTcpServer server;
    QHash<QTcpSocket*, QByteArray> buffers;
};

// A peer that frames its answers as the test says: by their length on a kept-alive
// connection, closing the connection after each, in chunks, with a length past any
// range's, not at all once a file is asked for, or a byte now and then.
class FramingPeer : public TestPeer
{
public:
    enum Framing { KeptAlive, CloseEach, Chunked, Oversized, Stalls, Trickles };

    FramingPeer(Framing how, const QByteArray& bytes) : framing(how), content(bytes)
    {
        // A trickling peer sends a byte of its answers now and then.
        connect(&trickle, &QTimer::timeout, this, [this]() {
            for (auto it = owed.begin(); it != owed.end(); ++it) {
                if (!it.value().isEmpty() && it.key()->state() == QAbstractSocket::ConnectedState) {
                    it.key()->write(it.value().left(1));
                    it.value().remove(0, 1);
                }
            }
        });
        trickle.start(50);
    }

    int fileRequests = 0;

private:
    QJsonArray entries() const override { return {entry("r/dev.edf", content)}; }

    void answerList(QTcpSocket* socket, const QByteArray& body) override
    {
        send(socket, body, false);
    }

    void answerRange(QTcpSocket* socket, const QString&, qint64 from, qint64 to) override
    {
        ++fileRequests;
        if (framing != Stalls)
            send(socket, rangeBody(content, from, to), true);
    }

    void send(QTcpSocket* socket, const QByteArray& body, bool range)
    {
        const QByteArray length = QByteArray::number(body.size());
        if (framing == Chunked) {
            socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          + QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n");
        } else if (framing == CloseEach) {
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + length
                          + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        } else if (framing == Trickles && range) {
            owed[socket] += framedByLength(body);
        } else if (framing == Oversized && range) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n" + body);
        } else {
            socket->write(framedByLength(body));
        }
    }

    Framing framing;
    QByteArray content;
    QHash<QTcpSocket*, QByteArray> owed;
    QTimer trickle;
};

// A peer that answers ranges in JSON, as older peers do whatever they are asked, or,
// when asked for raw bytes, with the bytes as they are: right, or one byte more or less
// than asked, longer than any range, or of the right length with a byte changed.
class FormPeer : public TestPeer
{
public:
    enum Answer { Json, Raw, RawLonger, RawShorter, RawPastAnyRange, RawWrongBytes };

    FormPeer(Answer how, const QByteArray& bytes) : answer(how), content(bytes) {}

    // "from-to raw" of every range asked, in the order asked.
    QStringList ranges;

private:
    QJsonArray entries() const override { return {entry("r/dev.edf", content)}; }
    void answerList(QTcpSocket* socket, const QByteArray& body) override
    {
        socket->write(framedByLength(body));
    }
    void answerRange(QTcpSocket* socket, const QString&, qint64 from, qint64 to) override
    {
        const bool raw = asked.queryItemValue("raw") == "1";
        ranges << QString("%1-%2%3").arg(from).arg(to).arg(raw ? " raw" : "");
        if (answer == Json || !raw) {
            socket->write(framedByLength(rangeBody(content, from, to)));
            return;
        }
        QByteArray bytes = content.mid(from, to - from);
        if (answer == RawLonger)
            bytes += 'x';
        else if (answer == RawShorter)
            bytes.chop(1);
        else if (answer == RawPastAnyRange)
            bytes = QByteArray(SyncPeerConnection::MaxChunkReplyBytes + 1, 'x');
        else if (answer == RawWrongBytes && from == 0)
            bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 1);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                      "Content-Length: "
                      + QByteArray::number(bytes.size()) + "\r\n\r\n" + bytes);
    }

    Answer answer;
    QByteArray content;
};

// A peer whose file lists fail as the test says until it is told to give them: refused,
// a false result, a result without files, or the connection closed unanswered.
class ListFailingPeer : public TestPeer
{
public:
    ListFailingPeer(const QString& how, const QByteArray& bytes) : failing(how), content(bytes) {}

    bool fails = true;
    int lists = 0;

private:
    QJsonArray entries() const override { return {entry("r/dev.edf", content)}; }
    void answerList(QTcpSocket* socket, const QByteArray& body) override
    {
        const bool list = asked.queryItemValue("action") == "files";
        lists += list ? 1 : 0;
        if (!list || !fails)
            socket->write(framedByLength(body));
        else if (failing == "refused")
            socket->write("HTTP/1.1 503 Busy\r\nContent-Length: 2\r\n\r\n{}");
        else if (failing == "false result")
            socket->write(framedByLength(R"({"result":false,"error":"no"})"));
        else if (failing == "no files")
            socket->write(framedByLength(R"({"result":true})"));
        else
            socket->abort();
    }
    void answerRange(QTcpSocket* socket, const QString&, qint64 from, qint64 to) override
    {
        socket->write(framedByLength(rangeBody(content, from, to)));
    }

    QString failing;
    QByteArray content;
};

// A peer whose file list comes in pages as the test says: without end, each going on
// from the one before, full or holding no records at all; or from the second page on going
// on nowhere: the same page at the same place again, back to the first page, or the first
// page's records under a place further on. It stops answering, and says so, once it was asked for more pages than any
// pass that takes a list as far as it may should ask.
class PagingPeer : public TestPeer
{
public:
    enum Pages { Endless, EndlessEmpty, SamePlace, BackToStart, SameRecordsFurtherOn };

    // `boundBytes`: what a pass may take of a list without end.
    PagingPeer(Pages how, qint64 boundBytes)
        : pages(how), bound(boundBytes), startMemory(residentMemoryBytes())
    {
    }

    int lists = 0;
    // Pages asked since the list was last asked from its start.
    int walked = 0;
    bool overrun = false;
    // The size of a page's answer.
    qint64 pageBytes = 0;

    static QString path(qint64 n) { return QString("r/%1.edf").arg(n, 12, 10, QChar('0')); }
    static QString cursor(const QString& path)
    {
        return QString::fromLatin1(path.toUtf8().toBase64(QByteArray::Base64UrlEncoding
                                                          | QByteArray::OmitTrailingEquals));
    }

private:
    QJsonArray entries() const override { return {}; }
    void answerList(QTcpSocket* socket, const QByteArray& body) override
    {
        if (asked.queryItemValue("action") != "files") {
            socket->write(framedByLength(body));
            return;
        }
        // A list without end is asked until it takes what a pass may (at least its text),
        // one page more at most; the others until they stop going on, on their second or
        // third page. A client that holds far more than a pass may is not fed on.
        // Empty pages take next to nothing: they end where a list of the most records a
        // list may hold, asked in pages, would.
        const qint64 count = std::max(1, asked.queryItemValue("count").toInt());
        const qint64 mostPages = pages == EndlessEmpty ? MostListRecords / count + 2
                                 : pages == Endless && pageBytes > 0 ? bound / pageBytes + 2
                                                                     : 3;
        // Under the address sanitizer freed memory is held back, so what the process holds
        // says nothing of what the client keeps: there the page count alone bounds it.
        const bool tooMuch =
            PeakMemoryTells && residentMemoryBytes() - startMemory > 4 * bound;
        // The page after the one whose place was given, so many records in.
        const QByteArray after = QByteArray::fromBase64(asked.queryItemValue("after").toLatin1(),
                                                        QByteArray::Base64UrlEncoding);
        // A page that came too late for a loaded client is asked again from the list's
        // start at its next step: each walk of the list is held to the pages it may take.
        if (after.isEmpty())
            walked = 0;
        ++lists;
        if ((++walked > mostPages && (pages != Endless || pageBytes > 0)) || tooMuch) {
            overrun = true;
            socket->abort();
            return;
        }
        const qint64 start = after.isEmpty() ? 0 : after.mid(2, 12).toLongLong() + 1;
        qint64 first = start;
        qint64 place = start + count - 1;
        if ((start > 0 && pages == SamePlace) || (start > count && pages == BackToStart)) {
            first = 0;
            place = count - 1;
        } else if (start > 0 && pages == SameRecordsFurtherOn) {
            first = 0;
        }
        QJsonArray files;
        for (qint64 n = first; n < first + count && pages != EndlessEmpty; ++n) {
            files.append(QJsonObject{{"h", QString("%1").arg(n, 32, 16, QChar('0'))},
                                     {"p", path(n)},
                                     {"s", 1000},
                                     {"c", 1000},
                                     {"m", 0}});
        }
        const QByteArray page =
            QJsonDocument(QJsonObject{{"result", true}, {"files", files}, {"next", cursor(path(place))}})
                .toJson(QJsonDocument::Compact);
        pageBytes = page.size();
        socket->write(framedByLength(page));
    }
    void answerRange(QTcpSocket* socket, const QString&, qint64, qint64) override
    {
        socket->write(framedByLength(R"({"result":false})"));
    }

    Pages pages;
    qint64 bound;
    qint64 startMemory;
};

// A peer that offers one record of the size it is told, whose bytes it never has: what is
// asked of it shows whether a pull began.
class HugeRecordPeer : public TestPeer
{
public:
    explicit HugeRecordPeer(qint64 recordBytes) : size(recordBytes) {}

    int fileRequests = 0;

private:
    QJsonArray entries() const override
    {
        return {QJsonObject{{"h", QString(32, QChar('a'))}, {"p", "r/huge.edf"}, {"s", size},
                            {"c", 1000}, {"m", 0}}};
    }
    void answerList(QTcpSocket* socket, const QByteArray& body) override
    {
        socket->write(framedByLength(body));
    }
    void answerRange(QTcpSocket* socket, const QString&, qint64, qint64) override
    {
        ++fileRequests;
        socket->write("HTTP/1.1 503 Busy\r\nContent-Length: 2\r\n\r\n{}");
    }

    qint64 size;
};

// A peer that answers ranges in raw bytes framed by their length, each answer in two
// writes cut where the test says, the second a moment after the first, so that the
// reader meets the cut between two reads; or once with bytes past the length it
// announced, or once closing the connection at the cut.
class SplittingPeer : public TestPeer
{
public:
    enum Cut { InStatusLine, BeforeHeadEnd, AtHeadEnd, IntoBody, MidBody, BeforeBodyEnd };
    enum Fault { None, MoreThanAnnounced, ClosedAtCut };

    SplittingPeer(Cut where, Fault how, const QByteArray& bytes)
        : cut(where), fault(how), content(bytes)
    {
    }

    QString hash() const { return SyncStubPeer::md5(content); }

private:
    QJsonArray entries() const override { return {entry("r/dev.edf", content)}; }
    void answerList(QTcpSocket* socket, const QByteArray& body) override
    {
        socket->write(framedByLength(body));
    }
    void answerRange(QTcpSocket* socket, const QString&, qint64 from, qint64 to) override
    {
        const QByteArray body = content.mid(from, to - from);
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                "Content-Length: "
                                + QByteArray::number(body.size()) + "\r\n\r\n";
        const bool faulty = std::exchange(faultDue, false);
        const QByteArray answer = head + body + (faulty && fault == MoreThanAnnounced ? "xyz" : "");
        const qsizetype h = head.size();
        const qsizetype at = cut == InStatusLine    ? 5
                             : cut == BeforeHeadEnd ? h - 1
                             : cut == AtHeadEnd     ? h
                             : cut == IntoBody      ? h + 1
                             : cut == MidBody       ? h + body.size() / 2
                                                    : h + body.size() - 1;
        QByteArray& tail = tails[socket];
        if (!tail.isEmpty()) {
            // The answers before are not all sent: this one goes after them.
            tail += answer;
            return;
        }
        socket->write(answer.left(at));
        socket->flush();
        if (faulty && fault == ClosedAtCut) {
            socket->abort();
            return;
        }
        tail = answer.mid(at);
        QTimer::singleShot(20, socket, [this, socket]() { socket->write(tails.take(socket)); });
    }

    Cut cut;
    Fault fault;
    QByteArray content;
    bool faultDue = true;
    QHash<QTcpSocket*, QByteArray> tails;
};

// A peer that answers ranges in raw bytes, framed by their length, and at its third answer
// (the second of the large ranges asked in a row) does what the test says: closes after
// it, answers short, announces more than it sends, gives other bytes, swaps it with the
// next, stalls in its body, sends bytes past it, turns to Base64 from then on, or has its
// file changed. It may also close after every answer.
class HostileRawPeer : public TestPeer
{
public:
    enum Fault { None, CloseEach, CloseAfterFirst, Short, LengthPastBody, OtherBytes,
                 OutOfOrder, StallInBody, BytesPast, TurnsToBase64, FileChanges };

    HostileRawPeer(Fault how, const QByteArray& bytes) : fault(how), content(bytes) {}

    QString hash() const { return SyncStubPeer::md5(content); }
    int answered = 0;
    // Called at the third answer, before it is written.
    std::function<void()> atThird;

private:
    QJsonArray entries() const override { return {entry("r/dev.edf", content)}; }
    void answerList(QTcpSocket* socket, const QByteArray& body) override
    {
        socket->write(framedByLength(body));
    }
    void answerRange(QTcpSocket* socket, const QString&, qint64 from, qint64 to) override
    {
        // A stalled connection sends nothing more, whatever was asked on it after.
        if (socket == stalledOn)
            return;
        const int n = ++answered;
        if (n == 3 && atThird)
            atThird();
        if (n == 3 && fault == FileChanges)
            changed[from + 10] = char(changed.at(from + 10) ^ 1);
        const QByteArray& now = fault == FileChanges && n >= 3 ? changed : content;
        QByteArray bytes = now.mid(from, to - from);
        if (held.contains(socket)) {
            socket->write(raw(bytes) + held.take(socket));
            return;
        }
        if (fault == TurnsToBase64 && n >= 3) {
            socket->write(framedByLength(rangeBody(now, from, to)));
            return;
        }
        if (fault == CloseEach || (fault == CloseAfterFirst && n == 2)) {
            socket->write(raw(bytes));
            socket->disconnectFromHost();
            return;
        }
        if (n != 3) {
            socket->write(raw(bytes));
            return;
        }
        switch (fault) {
        case Short:
            bytes.chop(100);
            socket->write(raw(bytes));
            break;
        case LengthPastBody:
            socket->write(raw(bytes, bytes.size() + 100));
            break;
        case OtherBytes:
            socket->write(raw(content.mid(from + 1024, to - from)));
            break;
        case OutOfOrder:
            held.insert(socket, raw(bytes));
            break;
        case StallInBody:
            socket->write(raw(bytes).left(bytes.size() / 2));
            stalledOn = socket;
            stalled = true;
            break;
        case BytesPast:
            socket->write(raw(bytes) + "past the range");
            break;
        default:
            socket->write(raw(bytes));
        }
    }

public:
    bool stalled = false;

private:
    Fault fault;
    QByteArray content;
    QByteArray changed = content;
    QHash<QTcpSocket*, QByteArray> held;
    QTcpSocket* stalledOn = nullptr;
};

// A peer that answers a file's first range at once and holds its answers to the large
// ranges after it until it is told to give them, counting those it was asked meanwhile.
class HoldingPeer : public TestPeer
{
public:
    explicit HoldingPeer(const QByteArray& bytes) : content(bytes) {}

    // Answers held on connections still open: those of a connection the puller left are
    // owed to nobody.
    int held() const
    {
        return int(std::count_if(owed.begin(), owed.end(), [](const auto& answer) {
            return answer.first && answer.first->state() == QAbstractSocket::ConnectedState;
        }));
    }
    void release()
    {
        for (const auto& [socket, answer] : std::exchange(owed, {})) {
            if (socket)
                socket->write(answer);
        }
    }

private:
    QJsonArray entries() const override { return {entry("r/dev.edf", content)}; }
    void answerList(QTcpSocket* socket, const QByteArray& body) override
    {
        socket->write(framedByLength(body));
    }
    void answerRange(QTcpSocket* socket, const QString&, qint64 from, qint64 to) override
    {
        const QByteArray answer = raw(content.mid(from, to - from));
        if (from == 0)
            socket->write(answer);
        else
            owed.push_back({socket, answer});
    }

    QByteArray content;
    std::vector<std::pair<QPointer<QTcpSocket>, QByteArray>> owed;
};

// A peer whose answers to file ranges the test writes: a status line, header lines
// ("%1" stands for the body's length) and the line end they take. A file with a
// refusal status is refused whatever the lines say.
class ScriptedPeer : public TestPeer
{
public:
    struct File
    {
        QString path;
        QByteArray content;
        int status = 200;
    };

    QString hashOf(int file) const { return SyncStubPeer::md5(files.at(file).content); }

    QList<File> files;
    QByteArray statusLine = "HTTP/1.1 200 OK";
    QByteArray headers = "Content-Length: %1";
    QByteArray lineEnd = "\r\n";
    // The body sent as one chunk (the headers then say so).
    bool chunked = false;
    // By file path: written in place of the status line and headers ("%1": the body's
    // length).
    QMap<QString, QByteArray> heads;
    QMap<QString, int> fileRequests;

private:
    QJsonArray entries() const override
    {
        QJsonArray list;
        for (const File& file : files)
            list.append(entry(file.path, file.content));
        return list;
    }

    void answerList(QTcpSocket* socket, const QByteArray& body) override
    {
        socket->write(framedByLength(body));
    }

    void answerRange(QTcpSocket* socket, const QString& hash, qint64 from, qint64 to) override
    {
        ++fileRequests[hash];
        for (int i = 0; i < files.size(); ++i) {
            if (hashOf(i) != hash)
                continue;
            if (files.at(i).status != 200) {
                const QByteArray refusal = R"({"error":"no","result":false})";
                socket->write("HTTP/1.1 " + QByteArray::number(files.at(i).status)
                              + " Refused\r\nContent-Length: " + QByteArray::number(refusal.size())
                              + "\r\n\r\n" + refusal);
                return;
            }
            QByteArray body = rangeBody(files.at(i).content, from, to);
            if (heads.contains(files.at(i).path)) {
                socket->write(QByteArray(heads.value(files.at(i).path))
                                  .replace("%1", QByteArray::number(body.size()))
                              + "\r\n\r\n" + body);
                return;
            }
            if (chunked)
                body = QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
            QByteArray head = statusLine + lineEnd;
            for (const QByteArray& header : headers.split('\n'))
                head += QByteArray(header).replace("%1", QByteArray::number(body.size())) + lineEnd;
            socket->write(head + lineEnd + body);
        }
    }
};
}

// A peer on a thread of its own that answers every request with one JSON text of
// the size it is given, made as it is sent, so that it holds little memory itself;
// the answer's length is given in its head or told chunk by chunk.
class FloodingPeer
{
public:
    FloodingPeer(qint64 bodyBytes, bool inChunks) : size(bodyBytes), chunked(inChunks)
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
            && ::listen(listener, 8) == 0
            && ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        thread = std::thread([this]() { run(); });
    }
    ~FloodingPeer()
    {
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
        thread.join();
    }

    quint16 port = 0;
    std::atomic<int> requests{0};

private:
    void run()
    {
        for (;;) {
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0)
                return;
            answer(connection);
            ::close(connection);
        }
    }

    void answer(int connection)
    {
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t read = ::recv(connection, buffer, sizeof(buffer), 0);
            if (read <= 0)
                return;
            request.append(buffer, read);
        }
        ++requests;
        const QByteArray open = R"({"result":true,"projects":[")";
        const QByteArray close = R"("]})";
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        head += chunked ? QByteArray("Transfer-Encoding: chunked\r\n\r\n")
                        : "Content-Length: " + QByteArray::number(size) + "\r\n\r\n";
        if (!sendAll(connection, head))
            return;
        QByteArray piece = open;
        for (qint64 left = size - open.size() - close.size(); left >= 0;) {
            const qint64 fill = std::min<qint64>(left, 65536);
            piece.append(QByteArray(fill, 'a'));
            left -= fill;
            if (left == 0) {
                piece.append(close);
                left = -1;
            }
            if (chunked)
                piece = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            if (!sendAll(connection, piece))
                return;
            piece.clear();
        }
        if (chunked)
            sendAll(connection, "0\r\n\r\n");
    }

    static bool sendAll(int connection, const QByteArray& bytes)
    {
        return ::send(connection, bytes.constData(), bytes.size(), MSG_NOSIGNAL) == bytes.size();
    }

    qint64 size;
    bool chunked;
    int listener = -1;
    std::thread thread;
};

// How a pull from a peer ends.
enum Outcome { Fetched, FileFails, OutOfReach };

// Pulling files from peers: what arrives, where, and what a peer can never do.
class TestSyncClient : public QObject
{
    Q_OBJECT

    static bool synced(SyncSide& side, const QString& peer)
    {
        return side.model->client(peer).state == NetworkSyncModel::Client_Synced;
    }

private slots:
    void replicatesRecordsWithTheirCompanions()
    {
        SyncSide alpha("alpha");
        SyncSide beta("beta");
        const int port = alpha.serve();
        const QByteArray edf(2 * NetworkSyncModel::ChunkSize + 1, 'e');
        const QString record = alpha.write("Sorvika", "2024.05.06-10.11.12/dev.edf", edf);
        alpha.write("Sorvika", "2024.05.06-10.11.12/dev.edf.settings", "<settings/>");
        alpha.write("Sorvika", "2024.05.06-10.11.12/dev.log", QByteArray());
        alpha.write("Rotarod", "run1/experiment.json", "{\"run\":1}");
        alpha.write("Rotarod", "run1/status.log", "done");
        QFile recordFile(record);
        QVERIFY(recordFile.open(QIODevice::ReadWrite));
        QVERIFY(recordFile.setFileTime(QDateTime::fromMSecsSinceEpoch(1700000000000),
                                       QFileDevice::FileModificationTime));
        recordFile.close();
        // Beta has one file already, elsewhere: it is copied from there.
        beta.write("Rotarod", "mine/experiment.json", "{\"run\":1}");
        alpha.model->requestRebuild();
        beta.model->requestRebuild();
        QTRY_VERIFY(!alpha.model->isBuilding() && !beta.model->isBuilding());

        alpha.trust("beta");
        beta.pullFrom("alpha", port);
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "alpha"), TestWaitGuardMs);

        const QString shared = beta.shared("Sorvika") + "2024.05.06-10.11.12/";
        QCOMPARE(filesBelow(beta.shared("Sorvika")),
                 (QStringList{"2024.05.06-10.11.12/dev.edf", "2024.05.06-10.11.12/dev.edf.settings",
                              "2024.05.06-10.11.12/dev.log"}));
        QCOMPARE(fileContent(shared + "dev.edf"), edf);
        QCOMPARE(fileContent(shared + "dev.edf.settings"), QByteArray("<settings/>"));
        QCOMPARE(fileContent(shared + "dev.log"), QByteArray());
        QCOMPARE(QFileInfo(shared + "dev.edf").lastModified().toMSecsSinceEpoch(),
                 1700000000000);
        QCOMPARE(filesBelow(beta.shared("Rotarod")),
                 (QStringList{"run1/experiment.json", "run1/status.log"}));

        // Pulled files count as present from the next index on.
        QTRY_VERIFY(!beta.model->isBuilding());
        QCOMPARE(beta.model->projectEntries("Sorvika").size(), 1);

        // The peer's entry on the page shows what it holds, nothing missing any more.
        PageNetworkSync page(beta.model.get());
        page.onClientStateChanged("alpha");
        SyncFilesVerboseWidget* entry = page.clientWidget("alpha");
        QVERIFY(entry);
        QCOMPARE(entry->state(), SyncFilesVerboseWidget::FileModel_Ready);
        const QString table = entry->tableHtml();
        QVERIFY(table.contains("<td width=\"100%\">Sorvika</td><td style=\"text-align: right\">3"));
        QVERIFY(table.contains("<td width=\"100%\">TOTAL</td><td style=\"text-align: right\">5"));
        QVERIFY(!table.contains("#C30"));
    }

    void fetchesAFileInChunksOfTheirSize()
    {
        SyncStubPeer stub;
        const QByteArray content(2 * NetworkSyncModel::ChunkSize + 1, 'c');
        stub.sorvika.append(stub.entry("p", "r/dev.edf", content));
        SyncSide beta("beta");
        beta.pullFrom("stub", stub.http.port());
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "stub"), TestWaitGuardMs);

        QStringList ranges;
        for (const QUrlQuery& query : std::as_const(stub.asked)) {
            if (query.queryItemValue("action") == "file")
                ranges << query.queryItemValue("from") + "-" + query.queryItemValue("to");
        }
        // Asked for together, so they may come in any order.
        ranges.sort();
        QCOMPARE(ranges, (QStringList{"0-32768", "32768-65536", "65536-65537"}));
        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/dev.edf"), content);
    }

    void buffersUsedAgainAcrossRangesAndFilesLandEveryByte()
    {
        // Many more ranges than the puller keeps buffers for, over two files of one pass, no
        // range ending on a buffer's or a page's boundary: each buffer is read into again
        // while the file before it is still written and hashed. A buffer given out while
        // another stage still held it would land other bytes, or none once the hash fails.
        SyncSide alpha("alpha");
        const int port = alpha.serve();
        QList<QByteArray> contents;
        for (int file = 0; file < 2; ++file) {
            QByteArray content(20 * SyncPeerConnection::RawRangeBytes + 4099 * (file + 1),
                               Qt::Uninitialized);
            for (qsizetype i = 0; i < content.size(); ++i)
                content[i] = char((i + file) * 131 + i / 4093);
            alpha.write("Sorvika", QString("r%1/dev.edf").arg(file), content);
            contents << content;
        }
        alpha.model->requestRebuild();
        QTRY_VERIFY(!alpha.model->isBuilding());
        alpha.trust("beta");
        SyncSide beta("beta");
        beta.pullFrom("alpha", port);
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "alpha"), TestWaitGuardMs);
        for (int file = 0; file < 2; ++file)
            QVERIFY2(fileContent(beta.shared("Sorvika") + QString("r%1/dev.edf").arg(file))
                         == contents[file],
                     qPrintable(QString("file %1").arg(file)));
    }

    void anAnnouncedLengthHoldsNoMoreMemoryThanARangeAsked()
    {
        // The buffer for an answer is made at the length its head announces, before any of
        // its bytes came: a peer announcing the largest list it may send and then sending
        // nothing must hold us to no more memory than a range we asked for would.
        RangeBodies bodies;
        const qsizetype announced = qsizetype(SyncPeerConnection::MaxListReplyBytes);
        const QByteArray body = bodies.take(announced);
        QCOMPARE(body.size(), announced);
        const long page = sysconf(_SC_PAGESIZE);
        const auto start = reinterpret_cast<std::uintptr_t>(body.constData());
        const std::uintptr_t first = (start + page - 1) & ~std::uintptr_t(page - 1);
        const std::uintptr_t end = (start + announced) & ~std::uintptr_t(page - 1);
        std::vector<unsigned char> resident((end - first) / page);
        QCOMPARE(mincore(reinterpret_cast<void*>(first), end - first, resident.data()), 0);
        const auto pages = std::count_if(resident.begin(), resident.end(),
                                         [](unsigned char state) { return state & 1; });
        const qint64 residentBytes = qint64(pages) * page;
        // A range's pages, and the large pages they may lie in.
        QVERIFY2(residentBytes <= 4 * SyncPeerConnection::RawRangeBytes + 2 * page,
                 qPrintable(QString("%1 of %2 bytes resident").arg(residentBytes).arg(announced)));
    }

    void readsAnswersHoweverThePeerFramesThem_data()
    {
        QTest::addColumn<int>("framing");
        QTest::addColumn<int>("outcome");
        QTest::newRow("kept alive") << int(FramingPeer::KeptAlive) << int(Fetched);
        QTest::newRow("closing after each answer") << int(FramingPeer::CloseEach) << int(Fetched);
        QTest::newRow("chunked") << int(FramingPeer::Chunked) << int(Fetched);
        QTest::newRow("longer than any range") << int(FramingPeer::Oversized) << int(FileFails);
        QTest::newRow("silent once a file is asked for") << int(FramingPeer::Stalls)
                                                         << int(OutOfReach);
        QTest::newRow("a byte now and then") << int(FramingPeer::Trickles) << int(OutOfReach);
    }

    void readsAnswersHoweverThePeerFramesThem()
    {
        QFETCH(int, framing);
        QFETCH(int, outcome);
        // More ranges than a fetch may open connections for with no answer between them.
        QByteArray content(30 * NetworkSyncModel::ChunkSize + 5, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(i * 7 + i / 251);
        FramingPeer peer(FramingPeer::Framing(framing), content);
        // A short time-out where the peer never answers whole, so its rounds come quickly;
        // the usual one where it does, which a loaded machine may need.
        SyncSide beta("beta", [outcome](NetworkSyncModel::Options& options) {
            if (outcome == OutOfReach)
                options.requestTimeoutMs = 500;
        });
        beta.pullFrom("peer", peer.port());
        const QString target = beta.shared("Sorvika") + "r/dev.edf";
        if (outcome == Fetched) {
            QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "peer"), TestWaitGuardMs);
            QCOMPARE(fileContent(target), content);
            return;
        }
        if (outcome == FileFails) {
            // It answered: the file fails and the pass goes on.
            QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "peer"), TestWaitGuardMs);
            QVERIFY(!QFileInfo::exists(target));
            return;
        }
        // Asked again after each failure, and never written.
        QTRY_VERIFY_WITH_TIMEOUT(peer.fileRequests > 0, TestWaitGuardMs);
        const int firstRound = peer.fileRequests;
        QTRY_VERIFY_WITH_TIMEOUT(peer.fileRequests > firstRound, TestWaitGuardMs);
        QVERIFY(!synced(beta, "peer"));
        QVERIFY(!QFileInfo::exists(target));
    }

    // Older peers answer ranges in JSON and newer ones in raw bytes, in large ranges once
    // they have shown they can; either way the file arrives whole and checked, and a
    // raw answer of any other length than the range asked, or of bytes that do not make
    // the file's hash, fails the file.
    void takesRangesInTheFormThePeerAnswers_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("outcome");
        QTest::newRow("older peer, JSON") << int(FormPeer::Json) << int(Fetched);
        QTest::newRow("newer peer, raw bytes") << int(FormPeer::Raw) << int(Fetched);
        QTest::newRow("this program's own server") << -1 << int(Fetched);
        QTest::newRow("raw, a byte more than asked") << int(FormPeer::RawLonger) << int(FileFails);
        QTest::newRow("raw, a byte less than asked") << int(FormPeer::RawShorter)
                                                     << int(FileFails);
        QTest::newRow("raw, longer than any range") << int(FormPeer::RawPastAnyRange)
                                                    << int(FileFails);
        QTest::newRow("raw, a byte changed") << int(FormPeer::RawWrongBytes) << int(FileFails);
    }

    void takesRangesInTheFormThePeerAnswers()
    {
        QFETCH(int, answer);
        QFETCH(int, outcome);
        const qint64 rawRange = SyncPeerConnection::RawRangeBytes;
        QByteArray content(2 * rawRange + NetworkSyncModel::ChunkSize + 7, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(i * 13 + i / 509);
        std::unique_ptr<FormPeer> peer;
        std::unique_ptr<SyncSide> alpha;
        int port = 0;
        if (answer >= 0) {
            peer = std::make_unique<FormPeer>(FormPeer::Answer(answer), content);
            port = peer->port();
        } else {
            alpha = std::make_unique<SyncSide>("alpha");
            port = alpha->serve();
            alpha->write("Sorvika", "r/dev.edf", content);
            alpha->model->requestRebuild();
            QTRY_VERIFY(!alpha->model->isBuilding());
            alpha->trust("beta");
        }
        SyncSide beta("beta");
        beta.pullFrom(answer >= 0 ? "peer" : "alpha", port);
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, answer >= 0 ? "peer" : "alpha"), TestWaitGuardMs);
        const QString target = beta.shared("Sorvika") + "r/dev.edf";
        if (outcome == FileFails) {
            QVERIFY(!QFileInfo::exists(target));
            return;
        }
        QCOMPARE(fileContent(target), content);
        if (!peer)
            return;
        // The first range tells the peer's form; a raw peer is asked for large ranges after.
        const QString chunk = QString::number(NetworkSyncModel::ChunkSize);
        const QStringList raw{"0-" + chunk + " raw",
                              QString("%1-%2 raw").arg(chunk).arg(chunk.toLongLong() + rawRange),
                              QString("%1-%2 raw").arg(chunk.toLongLong() + rawRange)
                                  .arg(chunk.toLongLong() + 2 * rawRange),
                              QString("%1-%2 raw").arg(chunk.toLongLong() + 2 * rawRange)
                                  .arg(content.size())};
        if (answer == FormPeer::Raw) {
            QStringList asked = peer->ranges;
            asked.sort();
            QStringList expected = raw;
            expected.sort();
            QCOMPARE(asked, expected);
        } else {
            QCOMPARE(peer->ranges.size(), (content.size() + NetworkSyncModel::ChunkSize - 1)
                                              / NetworkSyncModel::ChunkSize);
        }
    }

    // Whatever a raw peer does to the large ranges asked of it in a row, the file lands
    // whole and right or not at all, nothing partial stays beside it, and the pass ends.
    void aHostileRawPeerNeverLandsAWrongFile_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<qint64>("size");
        // 1: lands, 0: never lands, -1: either (a fault met once may be mended by a retry).
        QTest::addColumn<int>("lands");
        const qint64 mb = qint64(1) << 20;
        const qint64 big = 4 * mb + 1;
        using P = HostileRawPeer;
        QTest::newRow("0 bytes") << int(P::None) << qint64(0) << 1;
        QTest::newRow("1 byte") << int(P::None) << qint64(1) << 1;
        QTest::newRow("1 MiB") << int(P::None) << mb << 1;
        QTest::newRow("1 MiB + 1") << int(P::None) << mb + 1 << 1;
        QTest::newRow("4 MiB + 1") << int(P::None) << big << 1;
        QTest::newRow("closes after every answer") << int(P::CloseEach) << big << 1;
        QTest::newRow("closes after the first asked in a row") << int(P::CloseAfterFirst) << big
                                                               << 1;
        QTest::newRow("one answer short") << int(P::Short) << big << -1;
        QTest::newRow("a length past the body") << int(P::LengthPastBody) << big << -1;
        QTest::newRow("other bytes than asked") << int(P::OtherBytes) << big << -1;
        QTest::newRow("two answers swapped") << int(P::OutOfOrder) << big << -1;
        QTest::newRow("bytes past an answer") << int(P::BytesPast) << big << -1;
        QTest::newRow("turns to Base64") << int(P::TurnsToBase64) << big << -1;
        QTest::newRow("the file changes at the peer") << int(P::FileChanges) << big << 0;
    }

    void aHostileRawPeerNeverLandsAWrongFile()
    {
        QFETCH(int, fault);
        QFETCH(qint64, size);
        QFETCH(int, lands);
        QByteArray content(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(i * 7 + i / 1021);
        HostileRawPeer peer(HostileRawPeer::Fault(fault), content);
        SyncSide beta("beta", [](NetworkSyncModel::Options& options) {
            options.requestTimeoutMs = 2000;
        });
        beta.pullFrom("peer", peer.port());
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "peer"), TestWaitGuardMs);
        const QString target = beta.shared("Sorvika") + "r/dev.edf";
        if (lands == 1)
            QCOMPARE(fileContent(target), content);
        else if (lands == 0)
            QVERIFY(!QFileInfo::exists(target));
        else
            QVERIFY(!QFileInfo::exists(target) || fileContent(target) == content);
        QCOMPARE(partFilesIn(beta.shared("Sorvika") + "r"), QStringList());
    }

    // A peer that stops sending in the middle of a large range: the time limit ends the
    // pull (not sooner), and the file comes whole once the peer answers again.
    void aPeerStallingInARangeIsLeftByTheTimeLimit()
    {
        const QByteArray content(4 << 20, 's');
        HostileRawPeer peer(HostileRawPeer::StallInBody, content);
        constexpr int TimeoutMs = 1500;
        SyncSide beta("beta", [](NetworkSyncModel::Options& options) {
            options.requestTimeoutMs = TimeoutMs;
        });
        beta.pullFrom("peer", peer.port());
        QTRY_VERIFY_WITH_TIMEOUT(peer.stalled, TestWaitGuardMs);
        QElapsedTimer timer;
        timer.start();
        QTRY_VERIFY_WITH_TIMEOUT(beta.model->client("peer").state
                                     != NetworkSyncModel::Client_FetchingFiles,
                                 TestWaitGuardMs);
        QVERIFY(timer.elapsed() >= TimeoutMs / 2);
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "peer"), TestWaitGuardMs);
        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/dev.edf"), content);
        QCOMPARE(partFilesIn(beta.shared("Sorvika") + "r"), QStringList());
    }

    // A write that fails in the middle of a large pull, or the program quitting there:
    // nothing lands, nothing partial stays, and quitting does not wait for the peer.
    void aPullBrokenOffMidwayLeavesNothing_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::newRow("the disk fails") << false;
        QTest::newRow("the program quits") << true;
    }

    void aPullBrokenOffMidwayLeavesNothing()
    {
        QFETCH(bool, quit);
        const QByteArray content(8 << 20, 'w');
        HostileRawPeer peer(quit ? HostileRawPeer::StallInBody : HostileRawPeer::None, content);
        SyncSide beta("beta", [](NetworkSyncModel::Options& options) {
            options.requestTimeoutMs = 60000;
        });
        const QString folder = beta.shared("Sorvika") + "r";
        int failed = 0;
        if (!quit) {
            peer.atThird = [&]() {
                for (const QString& part : partFilesIn(folder))
                    failed += failWritesTo(folder + "/" + part);
            };
        }
        beta.pullFrom("peer", peer.port());
        if (quit) {
            QTRY_VERIFY_WITH_TIMEOUT(peer.stalled, TestWaitGuardMs);
            QElapsedTimer timer;
            timer.start();
            beta.model->shutdown();
            QVERIFY(timer.elapsed() < 30000);
            QVERIFY(!beta.model->isWorking());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "peer") || peer.answered > 20, TestWaitGuardMs);
            QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "peer"), TestWaitGuardMs);
            QVERIFY(failed > 0);
        }
        const QString target = folder + "/dev.edf";
        QVERIFY(!QFileInfo::exists(target) || fileContent(target) == content);
        QCOMPARE(partFilesIn(folder), QStringList());
    }

    // A raw pull asks far enough ahead to cover a link's round trip: with answers held,
    // eight ranges of a megabyte are asked, as many as the four links before it had asked
    // together, so that a link with a delay each way carries the file no slower.
    void aRawPullAsksEnoughAheadForALinkWithDelay()
    {
        HoldingPeer peer(QByteArray(16 << 20, 'h'));
        // Held answers are not taken as a peer gone silent, however long the test takes.
        SyncSide beta("beta", [](NetworkSyncModel::Options& options) {
            options.requestTimeoutMs = 600000;
        });
        beta.pullFrom("peer", peer.port());
        QTRY_VERIFY_WITH_TIMEOUT(peer.held() >= 8, TestWaitGuardMs);
        peer.release();
        QTRY_VERIFY_WITH_TIMEOUT(peer.held() >= 8, TestWaitGuardMs);
        QCOMPARE(peer.held(), 8);
        QTRY_VERIFY_WITH_TIMEOUT((peer.release(), synced(beta, "peer")), TestWaitGuardMs);
        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/dev.edf"), QByteArray(16 << 20, 'h'));
    }

    void readsAnswerHeadsByTheServersFramingRules_data()
    {
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<int>("outcome");
        // -1: any number.
        QTest::addColumn<int>("connections");
        const int done = SyncPeerConnection::RangesDone;
        // The peer answered, but not with the range: a refusal or a head no reader
        // could delimit.
        const int failed = SyncPeerConnection::RangesFailed;
        const QByteArray ok = "HTTP/1.1 200 OK";
        const QByteArray crlf = "\r\n";
        const QByteArray length = "Content-Length: %1";
        QTest::newRow("a length") << ok << length << crlf << done << 1;
        QTest::newRow("bare line feeds") << ok << length << QByteArray("\n") << done << 1;
        QTest::newRow("no reason phrase") << QByteArray("HTTP/1.1 200") << length << crlf << done
                                          << 1;
        QTest::newRow("the same length twice") << ok << length + "\n" + length << crlf << done
                                               << 1;
        QTest::newRow("keep-alive, close") << ok << length + "\nConnection: keep-alive, close"
                                           << crlf << done << 3;
        QTest::newRow("close as a token of any case") << ok << length + "\nConnection: x-a,CLOSE"
                                                      << crlf << done << 3;
        QTest::newRow("a token that only holds close") << ok << length + "\nConnection: x-closed"
                                                       << crlf << done << 1;
        QTest::newRow("HTTP/1.0 closes") << QByteArray("HTTP/1.0 200 OK") << length << crlf
                                         << done << 3;
        QTest::newRow("HTTP/1.0 kept alive") << QByteArray("HTTP/1.0 200 OK")
                                             << length + "\nConnection: Keep-Alive" << crlf
                                             << done << 1;
        QTest::newRow("conflicting lengths") << ok << length + "\nContent-Length: 1%1" << crlf
                                             << failed << 1;
        QTest::newRow("a signed length") << ok << QByteArray("Content-Length: +%1") << crlf
                                         << failed << 1;
        QTest::newRow("a list of lengths") << ok << QByteArray("Content-Length: %1, %1") << crlf
                                           << failed << 1;
        QTest::newRow("a length and chunked") << ok << length + "\nTransfer-Encoding: chunked"
                                              << crlf << failed << 1;
        QTest::newRow("a folded header") << ok << length + "\nX-Note: a\n b" << crlf
                                         << failed << 1;
        QTest::newRow("a space before the colon") << ok << QByteArray("Content-Length : %1")
                                                  << crlf << failed << 1;
        QTest::newRow("another protocol") << QByteArray("HTTP/2 200 OK") << length << crlf
                                          << failed << 1;
        QTest::newRow("refused 403") << QByteArray("HTTP/1.1 403 Forbidden") << length << crlf
                                     << failed << 1;
        QTest::newRow("refused 404") << QByteArray("HTTP/1.1 404 Not Found") << length << crlf
                                     << failed << 1;
        QTest::newRow("refused 503") << QByteArray("HTTP/1.1 503 Service Unavailable") << length
                                     << crlf << failed << 1;
    }

    void readsAnswerHeadsByTheServersFramingRules()
    {
        QFETCH(QByteArray, statusLine);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, lineEnd);
        QFETCH(int, outcome);
        QFETCH(int, connections);
        ScriptedPeer peer;
        peer.files.append({"r/dev.edf", "three ranges", 200});
        peer.statusLine = statusLine;
        peer.headers = headers;
        peer.lineEnd = lineEnd;
        SyncPeerConnection connection("127.0.0.1", peer.port(), 5000, nullptr);
        QByteArray taken;
        // One range at a time, so each answer's head decides what comes next.
        const SyncPeerConnection::RangesOutcome result = connection.fetchRanges(
            peer.hashOf(0), peer.files.at(0).content.size(), 5, 1,
            [&taken](const QByteArray& bytes) {
                taken += bytes;
                return true;
            });
        QCOMPARE(int(result), outcome);
        if (outcome == SyncPeerConnection::RangesDone)
            QCOMPARE(taken, peer.files.at(0).content);
        else
            QCOMPARE(peer.fileRequests.value(peer.hashOf(0)), 1);
        if (connections >= 0)
            QCOMPARE(peer.connections, connections);
    }

    // However the peer's bytes are cut between reads, each range arrives whole and in its
    // place: a cut in a head, at its end, in a body larger than one read, or one byte
    // before a body's end; bytes past an announced length fail the file, and a
    // connection closed in a body has its ranges asked again.
    void takesRangesWhereverTheirBytesAreCut_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("outcome");
        const int done = SyncPeerConnection::RangesDone;
        const int failed = SyncPeerConnection::RangesFailed;
        using P = SplittingPeer;
        QTest::newRow("in the status line") << int(P::InStatusLine) << int(P::None) << done;
        QTest::newRow("a byte before the head ends") << int(P::BeforeHeadEnd) << int(P::None)
                                                      << done;
        QTest::newRow("where the head ends") << int(P::AtHeadEnd) << int(P::None) << done;
        QTest::newRow("a byte into the body") << int(P::IntoBody) << int(P::None) << done;
        QTest::newRow("mid-body") << int(P::MidBody) << int(P::None) << done;
        QTest::newRow("a byte before the body ends") << int(P::BeforeBodyEnd) << int(P::None)
                                                      << done;
        QTest::newRow("more than announced, in one write") << int(P::BeforeHeadEnd)
                                                            << int(P::MoreThanAnnounced) << failed;
        QTest::newRow("more than announced, after a cut") << int(P::MidBody)
                                                           << int(P::MoreThanAnnounced) << failed;
        QTest::newRow("closed mid-head") << int(P::BeforeHeadEnd) << int(P::ClosedAtCut) << done;
        QTest::newRow("closed mid-body") << int(P::MidBody) << int(P::ClosedAtCut) << done;
    }

    void takesRangesWhereverTheirBytesAreCut()
    {
        QFETCH(int, cut);
        QFETCH(int, fault);
        QFETCH(int, outcome);
        // A first small range, then large ones asked two to a connection, each several
        // socket reads long.
        QByteArray content(1000 + 2 * SyncPeerConnection::RawRangeBytes + 12345,
                           Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(i * 11 + i / 317);
        SplittingPeer peer(SplittingPeer::Cut(cut), SplittingPeer::Fault(fault), content);
        SyncPeerConnection connection("127.0.0.1", peer.port(), 5000, nullptr);
        QByteArray taken;
        const SyncPeerConnection::RangesOutcome result = connection.fetchRanges(
            peer.hash(), content.size(), 1000, SyncPeerConnection::RawRangesInFlight,
            [&taken](const QByteArray& bytes) {
                taken += bytes;
                return true;
            });
        QCOMPARE(int(result), outcome);
        if (outcome == SyncPeerConnection::RangesDone)
            QVERIFY(taken == content);
        if (fault == SplittingPeer::ClosedAtCut)
            QVERIFY(peer.connections > 1);
    }

    void aRefusalFailsTheFileOnEitherReader_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("kept-alive links") << false;
        QTest::newRow("the network manager, after chunked answers") << true;
    }

    void aRefusalFailsTheFileOnEitherReader()
    {
        QFETCH(bool, chunked);
        ScriptedPeer peer;
        peer.files.append({"r/given.edf", "given in two ranges", 200});
        peer.files.append({"r/refused.edf", "refused", 503});
        peer.chunked = chunked;
        if (chunked)
            peer.headers = "Transfer-Encoding: chunked";
        SyncPeerConnection connection("127.0.0.1", peer.port(), 5000, nullptr);
        QByteArray taken;
        const auto take = [&taken](const QByteArray& bytes) {
            taken += bytes;
            return true;
        };
        QCOMPARE(connection.fetchRanges(peer.hashOf(0), peer.files.at(0).content.size(), 10, 1,
                                        take),
                 SyncPeerConnection::RangesDone);
        QCOMPARE(taken, peer.files.at(0).content);
        QCOMPARE(connection.fetchRanges(peer.hashOf(1), peer.files.at(1).content.size(), 10, 1,
                                        take),
                 SyncPeerConnection::RangesFailed);
        QCOMPARE(peer.fileRequests.value(peer.hashOf(1)), 1);
    }

    void aRefusedOrGarbledFileFailsAndThePassGoesOn_data()
    {
        QTest::addColumn<int>("status");
        // The head of the answers to the first file's ranges; empty: as for the others.
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("forbidden") << 403 << QByteArray();
        QTest::newRow("not found") << 404 << QByteArray();
        QTest::newRow("busy") << 503 << QByteArray();
        QTest::newRow("conflicting lengths")
            << 200 << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: %1\r\nContent-Length: 1%1");
        QTest::newRow("a malformed status line")
            << 200 << QByteArray("HTTP/1.1 2x0 OK\r\nContent-Length: %1");
        QTest::newRow("another protocol")
            << 200 << QByteArray("HTTP/2 200 OK\r\nContent-Length: %1");
    }

    void aRefusedOrGarbledFileFailsAndThePassGoesOn()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, head);
        ScriptedPeer peer;
        peer.files.append({"r/refused.edf", "the peer will not give this", status});
        if (!head.isEmpty())
            peer.heads.insert("r/refused.edf", head);
        peer.files.append({"r/given.edf", "but gives this", 200});
        int tries = 0;
        SyncSide beta("beta", [&tries](NetworkSyncModel::Options& options) {
            tries = options.triesPerEntry;
        });
        beta.pullFrom("peer", peer.port());
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "peer"), TestWaitGuardMs);
        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/given.edf"), QByteArray("but gives this"));
        QVERIFY(!QFileInfo::exists(beta.shared("Sorvika") + "r/refused.edf"));
        // Tried as a failed file is, not asked over and over as a peer out of reach.
        QCOMPARE(peer.fileRequests.value(peer.hashOf(0)), tries);
    }

    void aGarbledPeerIsAskedAgainAsOneThatRefuses_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("a malformed status line") << QByteArray("HTTP/1.1 2x0 OK");
        QTest::newRow("another protocol") << QByteArray("HTTP/2 200 OK");
        QTest::newRow("a refusal") << QByteArray("HTTP/1.1 404 Not Found");
    }

    // A peer whose answers have a head no reader can delimit is asked once a step, as
    // one that refuses, not again at once.
    void aGarbledPeerIsAskedAgainAsOneThatRefuses()
    {
        QFETCH(QByteArray, head);
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        int requests = 0;
        connect(&peer, &QTcpServer::newConnection, &peer, [&]() {
            while (QTcpSocket* socket = peer.nextPendingConnection()) {
                socket->setParent(&peer);
                connect(socket, &QTcpSocket::readyRead, socket, [&requests, head, socket]() {
                    requests += int(socket->readAll().count("\r\n\r\n"));
                    const QByteArray body = R"({"result":true,"projects":["Sorvika"]})";
                    socket->write(head + "\r\nContent-Length: " + QByteArray::number(body.size())
                                  + "\r\n\r\n" + body);
                });
            }
        });
        SyncSide beta("beta", [](NetworkSyncModel::Options& options) {
            options.stepPeriodMs = 100;
        });
        beta.pullFrom("peer", peer.serverPort());
        StepCount steps(beta.model.get());
        const int before = requests;
        QTRY_VERIFY_WITH_TIMEOUT(steps.size() >= 10, TestWaitGuardMs);
        QVERIFY2(requests - before <= steps.size() + 1,
                 qPrintable(QString("%1 requests in %2 steps").arg(requests - before)
                                .arg(steps.size())));
        QVERIFY(requests - before >= 3);
        QCOMPARE(beta.model->client("peer").state, NetworkSyncModel::Client_UnknownState);
    }

    void hostileEntriesWriteNothingOutsideShared()
    {
        SyncStubPeer stub;
        SyncSide beta("beta");
        const QString outside = beta.root() + "/outside";
        QDir().mkpath(outside);
        QDir().mkpath(beta.shared("Sorvika"));
        QVERIFY(QFile::link(outside, beta.shared("Sorvika") + "linked"));

        // The absolute path points into this test's own folder, so a fault writes nowhere else.
        for (const QString& path :
             {QString("../../../outside/evil1.edf"), outside + "/evil2.edf",
              QString("C:\\evil3.edf"), QString("a\\..\\..\\..\\outside\\evil4.edf"),
              QString("linked/evil5.edf"), QString("x") + QChar(1) + "evil6.edf",
              QString("../.. /evil7.edf"), QString("not-a-record.exe"),
              SyncProject::ReplacedFolderName + "/2000-01-01 00-00-00.000/evil12.edf"})
            stub.sorvika.append(stub.entry("p", path, path.toUtf8()));
        // Companions may not name a place either.
        QJsonObject record = stub.entry("p", "ok/dev.edf", "good record");
        record.insert("i", QJsonArray{stub.entry("e", "/../../../outside/evil8", "companion 8"),
                                      stub.entry("e", ".exe", "companion 9"),
                                      stub.entry("p", "../evil10.log", "companion 10"),
                                      stub.entry("e", ".log", "good companion")});
        stub.sorvika.append(record);
        // A hash that is no MD5 is no entry.
        stub.sorvika.append(stub.entry("p", "ok/hash.edf", "x", "../../outside/evil11"));

        beta.pullFrom("stub", stub.http.port());
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "stub"), TestWaitGuardMs);

        QCOMPARE(filesBelow(outside), QStringList());
        // The copy book's journal lasts until the book is next written out.
        const auto written = [&beta] {
            QStringList below = filesBelow(beta.root());
            below.removeOne("NetworkSyncOrigins.journal");
            return below;
        };
        QTRY_COMPARE_WITH_TIMEOUT(written(),
                                  (QStringList{"NetworkSync.xml", "NetworkSyncOrigins.json",
                                               "Sorvika/Shared/ok/dev.edf",
                                               "Sorvika/Shared/ok/dev.log"}), TestWaitGuardMs);
        // Not even asked for, so no cleaning of the store hides that it came.
        QCOMPARE(stub.fileRequests(SyncStubPeer::md5(
                     (SyncProject::ReplacedFolderName + "/2000-01-01 00-00-00.000/evil12.edf")
                         .toUtf8())),
                 0);
    }

    void neverReplacesAFileAndKeepsWrongContentAway()
    {
        SyncStubPeer stub;
        SyncSide beta("beta");
        beta.write("Sorvika", "Shared/r/mine.edf", "my own record");
        stub.sorvika.append(stub.entry("p", "r/mine.edf", "the peer's record"));
        // Served content that does not match its hash.
        QJsonObject wrong = stub.entry("p", "r/wrong.edf", "promised");
        stub.files[wrong.value("h").toString()].content = "delivered";
        stub.sorvika.append(wrong);
        // Content that never comes: a true result without it.
        QJsonObject empty = stub.entry("p", "r/empty.edf", "never sent");
        stub.files[empty.value("h").toString()].withContent = false;
        stub.sorvika.append(empty);

        beta.pullFrom("stub", stub.http.port());
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "stub"), TestWaitGuardMs);

        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/mine.edf"), QByteArray("my own record"));
        // Neither the wrong content nor a part of it is left anywhere.
        QCOMPARE(filesBelow(beta.shared("Sorvika")), QStringList{"r/mine.edf"});
        // The differing file was not even asked for; missing content was tried a few times.
        QCOMPARE(stub.fileRequests(SyncStubPeer::md5("the peer's record")), 0);
        QCOMPARE(stub.fileRequests(empty.value("h").toString()), 3);
        const NetworkSyncModel::SyncClient client = beta.model->client("stub");
        QCOMPARE(client.structure.value("Sorvika").size(), 3);
        for (const SyncEntryPtr& entry : client.structure.value("Sorvika"))
            QVERIFY(!entry->synced);
    }

    // On a computer whose crypto library refuses MD5 a pull still checks every file: the
    // right one lands, a second path of the same content is copied from it, and content that
    // does not match its hash stays away.
    void pullsAndChecksWhereTheCryptoLibraryRefusesMd5()
    {
        RefusedMd5 refused;
        SyncStubPeer stub;
        stub.sorvika.append(stub.entry("p", "r/dev.edf", "a record"));
        stub.sorvika.append(stub.entry("p", "s/dev.edf", "a record"));
        QJsonObject wrong = stub.entry("p", "r/wrong.edf", "promised");
        stub.files[wrong.value("h").toString()].content = "delivered";
        stub.sorvika.append(wrong);

        SyncSide beta("beta");
        beta.pullFrom("stub", stub.http.port());
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "stub"), TestWaitGuardMs);

        QCOMPARE(filesBelow(beta.shared("Sorvika")), (QStringList{"r/dev.edf", "s/dev.edf"}));
        QCOMPARE(stub.fileRequests(SyncStubPeer::md5("a record")), 1);
        QCOMPARE(fileContent(beta.shared("Sorvika") + "s/dev.edf"), QByteArray("a record"));
    }

    void pollsOnlyEnabledRecentlySeenPeersInServerMode()
    {
        SyncStubPeer stub;
        stub.sorvika.append(stub.entry("p", "r/dev.edf", "record"));
        SyncSide beta("beta", [](NetworkSyncModel::Options& options) {
            options.peerFreshMs = 60000;
        });
        StepCount steps(beta.model.get());

        // Found and enabled, but pulling is off.
        beta.trust("stub", stub.http.port());
        steps.clear();
        QTRY_VERIFY(steps.size() >= 5);
        QVERIFY(stub.asked.isEmpty());
        // Pulling, but the peer is not enabled.
        beta.settings()->setClientEnabled("stub", false);
        beta.settings()->setServerMode(true);
        steps.clear();
        QTRY_VERIFY(steps.size() >= 5);
        QVERIFY(stub.asked.isEmpty());
        beta.settings()->setServerMode(false);
        // Enabled, found, but never heard in this run.
        beta.settings()->setClientEnabled("stub", true);
        SyncSide gamma("gamma");
        gamma.settings()->setFoundClient("stub", "127.0.0.1");
        gamma.settings()->setClientEnabled("stub", true);
        gamma.settings()->setPeerHttpPort(stub.http.port());
        gamma.settings()->setEnabled(true);
        gamma.settings()->setServerMode(true);
        StepCount gammaSteps(gamma.model.get());
        QTRY_VERIFY(gammaSteps.size() >= 5);
        QCOMPARE(gamma.model->client("stub").state, NetworkSyncModel::Client_UnknownState);
        QVERIFY(stub.asked.isEmpty());

        // Everything in place: the peer is asked.
        beta.settings()->setServerMode(true);
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "stub"), TestWaitGuardMs);
    }

    void aHugeListOfProjectsIsCutShort_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("its length given") << false;
        QTest::newRow("in chunks") << true;
    }

    // The list of projects a computer has is a few names: a huge answer is cut short
    // as it comes, so memory stays low and the command server answers meanwhile.
    void aHugeListOfProjectsIsCutShort()
    {
        QFETCH(bool, chunked);
        SyncSide beta("beta");
        const int port = beta.serve();
        // From here the peak counts anew.
        QFile clear("/proc/self/clear_refs");
        const bool peakCleared = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        const qint64 before = peakMemoryBytes();
        FloodingPeer peer(60 << 20, chunked);
        beta.pullFrom("flood", peer.port);
        QTRY_VERIFY_WITH_TIMEOUT(peer.requests >= 1, TestWaitGuardMs);
        QCOMPARE(HttpFetch::Get(port, "sync?action=state").status, 200);
        // Cut short and asked again in the next steps, or taken.
        const auto client = [&beta]() { return beta.model->client("flood"); };
        QTRY_VERIFY_WITH_TIMEOUT(
            peer.requests >= 3 || client().state != NetworkSyncModel::Client_UnknownState,
                                 TestWaitGuardMs);
        QCOMPARE(HttpFetch::Get(port, "sync?action=state").status, 200);
        if (PeakMemoryTells && peakCleared) {
            const qint64 grown = peakMemoryBytes() - before;
            QVERIFY2(grown < 16 << 20, qPrintable(QString("peak grew by %1 MB").arg(grown >> 20)));
        }
        QCOMPARE(client().state, NetworkSyncModel::Client_UnknownState);
    }

    // A file list that does not come is no empty project: the peer is never shown as
    // synced meanwhile, and its files come once it gives the list.
    void aFileListThatFailsIsAskedAgainNotTakenAsEmpty_data()
    {
        QTest::addColumn<QString>("how");
        for (const char* how : {"refused", "false result", "no files", "closed"})
            QTest::newRow(how) << QString(how);
    }
    void aFileListThatFailsIsAskedAgainNotTakenAsEmpty()
    {
        QFETCH(QString, how);
        ListFailingPeer peer(how, "the record");
        SyncSide beta("beta");
        const ConsoleCapture console;
        beta.pullFrom("peer", peer.port());
        // Asked again and again, never taken as synced meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(peer.lists >= 3 || synced(beta, "peer"), TestWaitGuardMs);
        QVERIFY(!synced(beta, "peer"));
        QVERIFY(beta.model->client("peer").lastSyncedMs <= 0);
        // The page shows the peer building; the console says that no list comes, once.
        QCOMPARE(console.count("no file list of Sorvika"), 1);
        peer.fails = false;
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "peer"), TestWaitGuardMs);
        QCOMPARE(fileContent(beta.shared("Sorvika") + "r/dev.edf"), QByteArray("the record"));
    }

    // However many records a project has, a pass takes its whole list, page by page, and
    // every file of it comes; an empty project is synced as one.
    void aListOfAnyLengthComesWhole_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("pageRecords");
        QTest::newRow("empty project") << 0 << 3;
        QTest::newRow("less than a page") << 2 << 3;
        QTest::newRow("exactly one page") << 3 << 3;
        QTest::newRow("one more than a page") << 4 << 3;
        QTest::newRow("exactly four pages") << 12 << 3;
        QTest::newRow("pages of one") << 5 << 1;
    }
    void aListOfAnyLengthComesWhole()
    {
        QFETCH(int, records);
        QFETCH(int, pageRecords);
        SyncSide alpha("alpha");
        QMap<QString, QByteArray> written;
        for (int i = 0; i < records; ++i) {
            const QString record = QString("mouse %1 & +/rec").arg(i, 2, 10, QChar('0'));
            for (const QString& file : {record + ".edf", record + ".log"}) {
                written.insert(file, file.toUtf8() + " of alpha");
                alpha.write("Sorvika", file, written.value(file));
            }
        }
        const int port = alpha.serve();
        alpha.model->requestRebuild();
        QTRY_VERIFY(!alpha.model->isBuilding());
        alpha.trust("beta");
        SyncSide beta("beta", [pageRecords](NetworkSyncModel::Options& options) {
            options.listPageRecords = pageRecords;
        });
        beta.pullFrom("alpha", port);
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "alpha"), TestWaitGuardMs);
        QCOMPARE(contentsBelow(beta.shared("Sorvika")), written);
        QCOMPARE(beta.model->client("alpha").structure.value("Sorvika").size(), records);
    }

    // A peer's list is taken only as far as it goes on, and only as far as a pass may hold:
    // a list without end, or pages that do not go on from the one before, fail the pass
    // with the reason on the page after a few pages, within bounded memory, and the peer is
    // not asked again before the wait between passes is over.
    void aListThatCannotBeTakenFailsThePassWithAReason_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("reason");
        QTest::newRow("pages without end")
            << int(PagingPeer::Endless) << QString("longer than a pass takes");
        QTest::newRow("empty pages without end")
            << int(PagingPeer::EndlessEmpty) << QString("longer than a pass takes");
        QTest::newRow("the same place again")
            << int(PagingPeer::SamePlace) << QString("does not go on");
        QTest::newRow("back to the first page")
            << int(PagingPeer::BackToStart) << QString("does not go on");
        QTest::newRow("the first records under a place further on")
            << int(PagingPeer::SameRecordsFurtherOn) << QString("does not go on");
    }
    void aListThatCannotBeTakenFailsThePassWithAReason()
    {
        QFETCH(int, pages);
        QFETCH(QString, reason);
        PagingPeer peer(PagingPeer::Pages(pages), ListBudget);
        SyncSide beta("beta", [](NetworkSyncModel::Options& options) {
            options.maxListBytes = ListBudget;
            // Longer than the steps watched below can take on a loaded machine, so that any
            // list asked again is asked too soon.
            options.resyncAfterMs = qint64(10) * 60 * 1000;
        });
        const bool peakCleared = resetPeakMemory();
        const qint64 before = residentMemoryBytes();
        const ConsoleCapture console;
        beta.pullFrom("peer", peer.port());
        QTRY_VERIFY_WITH_TIMEOUT(peer.overrun || pageText(beta, "peer").contains(reason),
                                 TestWaitGuardMs);
        QVERIFY2(!peer.overrun, qPrintable(QString("asked for %1 pages").arg(peer.lists)));
        QVERIFY(pageSays(beta, "peer", reason));
        if (PeakMemoryTells && peakCleared) {
            const qint64 grown = peakMemoryBytes() - before;
            QVERIFY2(grown < ListMemoryBound,
                     qPrintable(QString("peak grew by %1 MB").arg(grown >> 20)));
        }
        // Not asked again and again: the next pass waits as one that ended would.
        const int asked = peer.lists;
        StepCount steps(beta.model.get());
        QTRY_VERIFY_WITH_TIMEOUT(steps.size() >= 20, TestWaitGuardMs);
        QCOMPARE(peer.lists, asked);
        QVERIFY(!synced(beta, "peer"));
        QVERIFY(beta.model->client("peer").lastSyncedMs <= 0);
        // Told on the console for whoever reads it afterwards, once for the pass it failed.
        QCOMPARE(console.count("Sorvika from peer"), 1);
    }

    // A peer whose list stays broken fails pass after pass; the console is told once, not
    // at each of them, while the page goes on saying why.
    void aListThatStaysBrokenIsToldOnce()
    {
        PagingPeer peer(PagingPeer::SamePlace, ListBudget);
        SyncSide beta("beta", [](NetworkSyncModel::Options& options) {
            options.resyncAfterMs = 0;
        });
        const ConsoleCapture console;
        beta.pullFrom("peer", peer.port());
        // Each failed pass asks for two pages.
        QTRY_VERIFY_WITH_TIMEOUT(peer.lists >= 8 || peer.overrun, TestWaitGuardMs);
        QVERIFY(!peer.overrun);
        QVERIFY(pageSays(beta, "peer", "does not go on"));
        QCOMPARE(console.count("Sorvika from peer"), 1);
    }

    // A pass writes no line of its own for each file it brings to the program's output,
    // where a pass over an archive of many files would write thousands of them at every
    // run, whatever the build; what failed is told on the console, as above.
    void aPassWritesNoLineForEachFile()
    {
        SyncSide alpha("alpha");
        QMap<QString, QByteArray> written;
        for (const QString& file :
             QStringList{"mouse 1/rec.edf", "mouse 1/rec.log", "mouse 2/rec.edf"}) {
            written.insert(file, file.toUtf8() + " of alpha");
            alpha.write("Sorvika", file, written.value(file));
        }
        const int port = alpha.serve();
        alpha.model->requestRebuild();
        QTRY_VERIFY(!alpha.model->isBuilding());
        {
            QMutexLocker lock(&outputLock);
            outputLines.clear();
        }
        outputBefore = qInstallMessageHandler(keepOutput);
        const auto restore = qScopeGuard([]() { qInstallMessageHandler(outputBefore); });
        alpha.trust("beta");
        SyncSide beta("beta");
        beta.pullFrom("alpha", port);
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "alpha"), TestWaitGuardMs);
        QCOMPARE(contentsBelow(beta.shared("Sorvika")), written);
        QMutexLocker lock(&outputLock);
        for (const QString& line : std::as_const(outputLines)) {
            QVERIFY2(!line.contains("rec."), qPrintable(line));
            for (const char* chatter : {"All synced", "SAVE CLIENTS", "THERE ARE"})
                QVERIFY2(!line.contains(chatter), qPrintable(line));
        }
    }

    // A copy that would leave less room on its disk than is kept for the records made here
    // is not taken, and the page says it waits for room; here one that would leave 10 MiB
    // free, as a long recording of another computer would.
    void aCopyThatWouldFillTheDiskIsNotAsked()
    {
        SyncSide beta("beta");
        QDir().mkpath(beta.shared("Sorvika"));
        const qint64 free = QStorageInfo(beta.shared("Sorvika")).bytesAvailable();
        QVERIFY(free > 0);
        HugeRecordPeer peer(free - (qint64(10) << 20));
        beta.pullFrom("peer", peer.port());
        QTRY_VERIFY_WITH_TIMEOUT(synced(beta, "peer") || peer.fileRequests > 0, TestWaitGuardMs);
        QCOMPARE(peer.fileRequests, 0);
        QVERIFY(pageSays(beta, "peer", "waits for room on the disk"));
        QCOMPARE(filesBelow(beta.shared("Sorvika")), QStringList());
    }

    // The room kept free on the disk holds however the copy comes, before it comes and while
    // it does (a recording taking the room meanwhile): the copy waits, the page says so, and
    // it comes once there is room; what fits comes meanwhile.
    void aCopyWaitsForRoomAndComesOnceThereIsSome_data()
    {
        QTest::addColumn<QString>("taken");
        QTest::newRow("before it comes") << QString("before");
        QTest::newRow("while it comes from the peer") << QString("peer");
        QTest::newRow("while it is copied from a file held here") << QString("here");
    }
    void aCopyWaitsForRoomAndComesOnceThereIsSome()
    {
        QFETCH(QString, taken);
        constexpr qint64 Keep = qint64(64) << 20;
        constexpr qint64 MiB = qint64(1) << 20;
        const QByteArray big = randomBytes(20 * MiB);
        SyncSide alpha("alpha", [](NetworkSyncModel::Options& options) {
            options.reindexAfterMs = qint64(24) * 3600 * 1000;
        });
        alpha.write("Sorvika", "r/big.edf", big);
        alpha.write("Sorvika", "r/small.edf", "a small record");
        const int port = alpha.serve();
        QVERIFY(rebuildAfter(alpha, requestRebuild(alpha)) > 0);
        alpha.trust("beta");
        // What the disk has free: room for the large copy and what is kept, or not; while a
        // copy comes, a recording takes all but a MiB of it once 4 MiB of the copy are in.
        std::atomic<bool> room = taken != "before";
        std::atomic<bool> recording = taken != "before";
        SyncSide beta("beta", [&](NetworkSyncModel::Options& options) {
            options.keepFreeBytes = Keep;
            options.resyncAfterMs = 50;
            options.freeBytes = [&](const QString& folder) {
                if (!room)
                    return Keep + 10 * MiB;
                if (!recording)
                    return Keep + 1024 * MiB;
                qint64 coming = 0;
                for (const QFileInfo& part : QDir(folder).entryInfoList(
                         {".sync-*.part"}, QDir::Files | QDir::Hidden))
                    coming += part.size();
                return Keep + (coming >= 4 * MiB ? MiB : 30 * MiB);
            };
        });
        // The same content held here in another project: it is copied, not asked for, as
        // the peer, which now holds other bytes under that name, shows.
        if (taken == "here") {
            beta.write("Rotarod", "held/experiment.json", big);
            QVERIFY(rebuildAfter(beta, requestRebuild(beta)) > 0);
            alpha.write("Sorvika", "r/big.edf", randomBytes(big.size() + 4).mid(4));
        }
        beta.pullFrom("alpha", port);
        QTRY_VERIFY_WITH_TIMEOUT(pageText(beta, "alpha").contains("waits for room on the disk"),
                                 TestWaitGuardMs);
        QTRY_COMPARE_WITH_TIMEOUT(fileContent(beta.shared("Sorvika") + "r/small.edf"),
                                  QByteArray("a small record"), TestWaitGuardMs);
        QVERIFY(!QFileInfo::exists(beta.shared("Sorvika") + "r/big.edf"));
        for (const QString& file : filesBelow(beta.shared("Sorvika")))
            QVERIFY2(!file.contains(".sync-"), qPrintable(file));
        // Room again: the copy comes, and the page no longer says it waits.
        recording = false;
        room = true;
        QTRY_VERIFY_WITH_TIMEOUT(fileContent(beta.shared("Sorvika") + "r/big.edf") == big,
                                 TestWaitGuardMs);
        QTRY_VERIFY_WITH_TIMEOUT(!pageText(beta, "alpha").contains("waits for room"),
                                 TestWaitGuardMs);
    }

    void aSilentPeerTimesOutAndIsAskedAgain()
    {
        LoopbackHttpPeer silent;
        silent.setSilent(true);
        SyncSide beta("beta", [](NetworkSyncModel::Options& options) {
            options.requestTimeoutMs = 200;
        });
        beta.pullFrom("silent", silent.port());
        QTRY_VERIFY(silent.requests.size() >= 2);
        QCOMPARE(beta.model->client("silent").state, NetworkSyncModel::Client_UnknownState);
    }

    void shutdownEndsAPullAtOnce()
    {
        LoopbackHttpPeer silent;
        silent.setSilent(true);
        constexpr int RequestTimeoutMs = 60000;
        SyncSide beta("beta", [](NetworkSyncModel::Options& options) {
            options.requestTimeoutMs = RequestTimeoutMs;
        });
        beta.pullFrom("silent", silent.port());
        QTRY_COMPARE(silent.requests.size(), 1);
        QElapsedTimer timer;
        timer.start();
        beta.model->shutdown();
        // Well before the request would time out, however loaded the machine.
        QVERIFY(timer.elapsed() < RequestTimeoutMs / 2);
        QVERIFY(!beta.model->isWorking());
    }

    void reindexesOnItsOwnWhenNotPulling()
    {
        SyncSide alpha("alpha", [](NetworkSyncModel::Options& options) {
            options.reindexAfterMs = 50;
        });
        QTRY_VERIFY(!alpha.model->isBuilding());
        alpha.write("Sorvika", "late.edf", "written after the first index");
        QVERIFY(alpha.model->projectEntries("Sorvika").isEmpty());
        // Sync off: the index stays as it was built.
        StepCount steps(alpha.model.get());
        QTRY_VERIFY(steps.size() >= 5);
        QVERIFY(alpha.model->projectEntries("Sorvika").isEmpty());
        alpha.settings()->setEnabled(true);
        QTRY_COMPARE(alpha.model->projectEntries("Sorvika").size(), 1);
    }
};

TARVEX_TEST_MAIN(TestSyncClient)
#include "tst_syncclient.moc"

#include "core/platform/ArrivalClock.h"
#include "core/server/HTWSServer.h"
#include "core/server/WebSocketConnection.h"
#include "core/text/TextHelper.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFWriter.h"
#include "devices/processing/DeviceProcessor.h"
#include "files/edf/EdfAnnotationFile.h"
#include "files/edf/EdfHandleLayer.h"
#include "frame/experiment/ExperimentInfo.h"
#include "live/recording/AnnotationsWidget.h"
#include "live/recording/RecorderWidget.h"
#include "support/ExgPageFixture.h"
#include "support/FailingWrites.h"
#include "support/HeldClicks.h"
#include "support/MarkTexts.h"
#include "support/MessageBoxCatcher.h"
#include "support/MneReader.h"
#include "support/TestMain.h"
#include "support/TimedSender.h"
#include "support/WaitGuard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QWebSocket>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <memory>
#include <chrono>
#include <thread>
#include <tuple>

using namespace ExgPageFixture;

// The marks of a record as a lab sends them: through the command server and with the page's
// buttons, one to 200 a second (20 at once), 16 to 512 bytes, from the record's first second
// to its stop, beside one device and two. What a user relies on: every mark answered true
// is in every file of the record (each device's file and its motion file) once, at its time,
// as our reader and MNE read them, and in the event log, answered only once its file holds
// it; each file ends with its samples (at the stop the stop's own moment, however long the
// stop waited to be handled); where the records' room takes the marks (those a second has no
// room for carried into the seconds after it), the file alone holds them all; a
// mark not taken says why, on the page too; and a start, marks and a stop whose messages a
// held GUI thread read late keep the times they arrived.
namespace {

constexpr int Rate = 250;
constexpr int MotionRate = 100;
// The test's sample clock: blocks of 0.1 s.
constexpr int BlockSamples = Rate / 10;
constexpr int MotionBlockSamples = MotionRate / 10;
// A mark's list entry beyond its text, and a record's room for marks (as the writer has it).
constexpr int EntryBytes = 17;
constexpr int MarkRoom = EDFWriter::AnnotationRoomPerSecond - 16;

struct Row
{
    bool page = false;
    int devices = 1;
    int perSecond = 2;
    int bytes = 16;
    bool burst = false;
    bool multiByte = false;
    // Marks at once in the record's first tenth of a second, besides those of the rate.
    int firstBurst = 0;
    // The rate and burst are within what the records take: the file alone holds every mark.
    bool alone = false;
    // Blocks of 0.1 s before the stop's part of a second.
    int blocks = 23;
    // Marks at once at the start of the last record, which has no record after it.
    int lastBurst = 0;
};

QString markText(int id, int bytes, bool multiByte = false)
{
    return SizedMarkText(QStringLiteral("m%1-").arg(id, 3, 10, QLatin1Char('0')), bytes,
                         multiByte);
}

// A mark as sent: its text and the onset its files must give it: between the samples sent
// before and after it.
struct Sent
{
    QString text;
    qint64 earliestMs = 0;
    qint64 latestMs = 0;
};

// One file of a record and what it must hold.
struct RecordFile
{
    QString path;
    qint64 samples = 0;
    int rate = Rate;
    QList<Sent> marks;
    // The records take every mark: each one those of its second and of the seconds before
    // that found no room.
    bool fits = true;
};

// Whether records of MarkRoom bytes take every mark by the record of the last sample: each
// record takes, in the order of their onsets, the marks of its second and those carried
// from before, as far as its room holds them.
bool recordsTakeEveryMark(const QList<Sent>& marks, qint64 lastSampleMs)
{
    QMap<qint64, QList<int>> perRecord;
    for (const Sent& mark : marks)
        perRecord[std::min(mark.earliestMs, lastSampleMs) / 1000].append(
            int(mark.text.toUtf8().size()) + EntryBytes);
    QList<int> waiting;
    for (qint64 record = 0; record <= lastSampleMs / 1000; ++record) {
        waiting += perRecord.value(record);
        int used = 0;
        while (!waiting.isEmpty() && used + waiting.first() <= MarkRoom)
            used += waiting.takeFirst();
    }
    return waiting.isEmpty();
}

// Whether the marks read (onset in ms, text) are exactly those sent, each once. A reader
// lists a file's marks in its own order (MNE by onset, ours as the file holds them, each then
// those of the annotation file), and a mark's onset is known only within its range, which on
// a loaded machine overlaps those of the same text sent a block later: so each mark, in the
// order its range ends, takes the earliest mark read within its range. That finds every mark
// whenever the marks read can be paired with those sent, in whatever order they are listed.
QString compareMarks(QList<QPair<qint64, QString>> read, QList<Sent> sent)
{
    if (read.size() != sent.size())
        return QStringLiteral("%1 marks, %2 sent").arg(read.size()).arg(sent.size());
    std::stable_sort(read.begin(), read.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::stable_sort(sent.begin(), sent.end(),
                     [](const Sent& a, const Sent& b) { return a.latestMs < b.latestMs; });
    // A button's text comes back once for every click.
    for (const Sent& mark : std::as_const(sent)) {
        const auto found = std::find_if(read.begin(), read.end(), [&](const auto& r) {
            return r.second == mark.text && r.first >= mark.earliestMs
                   && r.first <= mark.latestMs;
        });
        if (found == read.end()) {
            // Where the marks of that text not yet paired lie, to tell a mark moved from one
            // lost.
            QStringList unpaired;
            for (const auto& [onset, text] : std::as_const(read)) {
                if (text == mark.text)
                    unpaired << QString::number(onset);
            }
            return QStringLiteral("%1 sent at %2..%3 ms is missing (unpaired of that text: %4)")
                .arg(mark.text.left(12)).arg(mark.earliestMs).arg(mark.latestMs)
                .arg(unpaired.join(QLatin1Char(' ')));
        }
        read.erase(found);
    }
    return QString();
}

// The marks a file holds in its own lists, read without the annotation file.
QList<QPair<qint64, QString>> ownMarks(const QString& path)
{
    QList<QPair<qint64, QString>> marks;
    const auto h = std::make_unique<edf_hdr_struct>();
    if (edfh_open_read(QFile::encodeName(path).constData(), h.get(), EDFH_ANNOTATIONS_ALL) != 0)
        return {{-1, QStringLiteral("cannot open")}};
    edf_annotation_struct a;
    for (int i = 0; edfh_get_annotation(h->handle, i, &a) == 0; ++i)
        marks.append({a.onset / 10000, QString::fromUtf8(a.text)});
    edfh_close(h->handle);
    return marks;
}

// Each file's own marks as MNE reads them (onset in ms, text), in the order of paths; false,
// with why, when MNE cannot be run.
bool mneOwnMarks(const QStringList& paths, QList<QList<QPair<qint64, QString>>>& marks,
                 QString& why)
{
    QList<MneRecording> mne;
    if (!MneReader::readAll(paths, mne, why))
        return false;
    for (const MneRecording& file : std::as_const(mne)) {
        QList<QPair<qint64, QString>> own;
        for (const auto& [onset, text] : file.ownAnnotations)
            own.append({qRound64(onset * 1000), text});
        marks.append(own);
    }
    return true;
}

// The descriptor of this process's TCP socket whose local port is `port`; -1 when none.
int socketOfPort(quint16 port)
{
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System);
    for (const QString& name : fds) {
        const int fd = name.toInt();
        sockaddr_storage address {};
        socklen_t size = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            continue;
        const quint16 own = address.ss_family == AF_INET
                                ? ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port)
                            : address.ss_family == AF_INET6
                                ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                : 0;
        if (own == port)
            return fd;
    }
    return -1;
}

// Whether every byte written to the socket has been taken by its peer's system.
bool allTaken(int fd)
{
    int unsent = 0;
    return fd >= 0 && ::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent == 0;
}

// Bytes of the data records of an EDF+ or BDF+ file, from its header.
qint64 recordBytes(const QByteArray& head, int bytesPerSample)
{
    const int signalCount = head.mid(252, 4).trimmed().toInt();
    qint64 bytes = 0;
    for (int k = 0; k < signalCount; ++k)
        bytes += head.mid(256 + signalCount * 216 + k * 8, 8).trimmed().toLongLong()
                 * bytesPerSample;
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(Row)

class TestRecordMarks : public QObject
{
    Q_OBJECT

    Session exg;
    std::unique_ptr<GridFixtureModel>& model = exg.model;
    std::unique_ptr<PageExG>& page = exg.page;
    // Every file of the table, for MNE to read in one run.
    QList<RecordFile> tableFiles;
    QTemporaryDir keptFiles;

    QString records() const { return model->recordsFolder(); }

    AnnotationsWidget* annotations() const
    {
        return qobject_cast<AnnotationsWidget*>(page->toolTabWidget()->widget(1));
    }

    static void writeAnnotationsFile(const QStringList& lines)
    {
        QFile file(AnnotationsWidget::FileName);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join("\r\n").toUtf8());
    }

    // The named devices connected, each sending filtered samples and no raw ones.
    QList<FakeDevice*> connectRecording(const QStringList& names)
    {
        QList<FakeDevice*> devices;
        for (AbstractDevice* device : exg.connectNames(names)->devices()) {
            devices << static_cast<FakeDevice*>(device);
            devices.last()->setSensors(true, false);
        }
        return devices;
    }

    // One device, A, recording: blocks of a tenth of a second, filtered and motion samples.
    // BlocksBefore of them come, then none for a second and a half (lost on the way): its
    // samples fall behind the time. Null when the record did not start.
    static constexpr int BlocksBefore = 10;
    FakeDevice* recordFallingBehind()
    {
        writeAnnotationsFile({QStringLiteral("Stimulus"), QStringLiteral("After the stop")});
        exg.open();
        FakeReceiver* receiver = exg.connectNames({"A"});
        auto* device = static_cast<FakeDevice*>(receiver->devices().first());
        device->setSensors(true, false);
        if (!page->startRecord())
            return nullptr;
        pushBlocks(device, BlocksBefore);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return device;
    }
    static void pushBlocks(FakeDevice* device, int blocks)
    {
        for (int b = 0; b < blocks; ++b) {
            device->push(QList<QList<float>>(2, QList<float>(BlockSamples, 20.0f)));
            device->pushMotion(QList<QList<float>>(3, QList<float>(MotionBlockSamples, 5.0f)));
        }
        deliver();
    }

    // A server that listens, so requests come over sockets.
    std::unique_ptr<HTWSServer> listeningServer()
    {
        auto server = std::make_unique<HTWSServer>(0, 0, records(), QStringLiteral("marks"));
        return server->start() ? std::move(server) : nullptr;
    }

    // The client connected to the server's WebSocket port; false when it did not connect.
    static bool connectClient(QWebSocket& client, const HTWSServer& server)
    {
        QSignalSpy connected(&client, &QWebSocket::connected);
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.portWebSocket())));
        return connected.wait(TestWaitGuardMs);
    }

    // The marks a file holds as our reader and MNE read them, each file by its path.
    static void compareOwnAndMne(const QMap<QString, QList<QPair<qint64, QString>>>& wanted)
    {
        for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
            QCOMPARE(ownMarks(it.key()), it.value());
        QList<QList<QPair<qint64, QString>>> mne;
        QString reason;
        if (!mneOwnMarks(wanted.keys(), mne, reason))
            QSKIP(qPrintable(reason));
        QCOMPARE(mne, wanted.values());
    }

    // Each file holds the mark of before the stop once, within its samples, and nothing
    // else, as our reader and MNE read it.
    static void keepOneStimulus(const QStringList& paths)
    {
        QMap<QString, QList<QPair<qint64, QString>>> wanted;
        for (const QString& path : paths) {
            EDFReader reader(path);
            QVERIFY2(reader.open(), qPrintable(path));
            const qint64 endMs = reader.lengthSamples() * 1000 / qRound64(reader.samplingRate());
            reader.close();
            const QList<QPair<qint64, QString>> read = ownMarks(path);
            QCOMPARE(read.size(), 1);
            QCOMPARE(read[0].second, QStringLiteral("Stimulus"));
            QVERIFY2(read[0].first < endMs, qPrintable(path));
            wanted.insert(path, read);
        }
        compareOwnAndMne(wanted);
    }

    // The stop asked for at stopUs, handled now: the mark of that text made after it is
    // refused as with no record running, and the event log holds only the mark of before.
    void stopRefusingTheMarkAfterIt(qint64 stopUs, const QString& text, const QString& folder)
    {
        QVERIFY(page->stopRecord(stopUs));
        QCOMPARE(annotations()->refusalLabel()->text(),
                 QStringLiteral("Not recorded: \"%1\". %2")
                     .arg(text, AbstractGridPage::NoRecordReason()));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        QCOMPARE(logTexts(folder), QStringList({QStringLiteral("Stimulus")}));
    }

private slots:
    void initTestCase()
    {
        exg.start();
        model->gridSettings()->setSyncAnnotation(false);
        // A stop never waits long for samples the fake devices will not send.
        DeviceProcessor::setFinishWait(200);
    }
    void init()
    {
        removePageFiles();
        QDir(records()).removeRecursively();
        QDir().mkpath(records());
    }
    void cleanup() { exg.close(); }
    void cleanupTestCase() { model.reset(); }

    // The mark-rate table. Marks go through the command server (one WebSocket, as a script
    // sends them) or the page's buttons while the devices send blocks of 0.1 s, from the
    // record's first block on; the last mark comes just before the stop, which a script
    // sends right after it. Every mark is answered true, and only once every file of the
    // record holds it; it is in every file at its time; each file ends with the record of
    // its last sample before the stop; the event log holds the marks in the order they came.
    void everyMarkAnsweredTrueIsInEveryFile_data()
    {
        QTest::addColumn<Row>("row");
        for (const bool viaPage : {false, true}) {
            for (const int devices : {1, 2}) {
                for (const auto& [perSecond, burst] :
                     {std::pair{1, false}, std::pair{10, false}, std::pair{20, true},
                      std::pair{200, false}}) {
                    for (const int bytes : {16, 512}) {
                        QTest::addRow("%s, %d device%s, %d%s/s of %d bytes",
                                      viaPage ? "page" : "server", devices,
                                      devices > 1 ? "s" : "", perSecond,
                                      burst ? " at once" : "", bytes)
                            << Row{viaPage, devices, perSecond, bytes, burst, false};
                    }
                }
            }
        }
        QTest::newRow("server, 1 device, 10/s of 64 bytes, two-byte letters")
            << Row{false, 1, 10, 64, false, true};
        QTest::newRow("page, 2 devices, 10/s of 64 bytes, two-byte letters")
            << Row{true, 2, 10, 64, false, true};
        // Long texts and bursts within what the records take, each in its own second's
        // record: every reader finds them in the file alone, at their times.
        for (const bool viaPage : {false, true}) {
            const int devices = viaPage ? 2 : 1;
            const char* where = viaPage ? "page, 2 devices" : "server, 1 device";
            QTest::addRow("%s, 20 of 512 bytes at once at the start, then 1/s for 10 s, the "
                          "file alone",
                          where)
                << Row{viaPage, devices, 1, 512, false, false, 20, true, 100};
            QTest::addRow("%s, 10/s of 100 bytes, the file alone", where)
                << Row{viaPage, devices, 10, 100, false, false, 0, true};
            QTest::addRow("%s, 3/s of 512 bytes, the file alone", where)
                << Row{viaPage, devices, 3, 512, false, false, 0, true};
            // As many and as long as a user sends: each second's in its own record.
            QTest::addRow("%s, 10/s of 512 bytes, the file alone", where)
                << Row{viaPage, devices, 10, 512, false, false, 0, true};
            QTest::addRow("%s, 10/s of 512 bytes, two-byte letters, the file alone", where)
                << Row{viaPage, devices, 10, 512, false, true, 0, true};
        }
        // Twenty at once in the last second, and the last mark with the stop: the last
        // record holds them all.
        for (const bool viaPage : {false, true}) {
            QTest::addRow("%s, 1/s of 512 bytes, 20 at once in the last second, the file alone",
                          viaPage ? "page, 2 devices" : "server, 1 device")
                << Row{viaPage, viaPage ? 2 : 1, 1, 512, false, false, 0, true, 23, 20};
        }
        QTest::newRow("server, 1 device, 20 of 100 bytes at once at the start, then 10/s, "
                      "two-byte letters, the file alone")
            << Row{false, 1, 10, 100, false, true, 20, true, 60};
    }
    void everyMarkAnsweredTrueIsInEveryFile()
    {
        QFETCH(Row, row);
        const int Blocks = row.blocks;
        // What the stop tells is shown in a box.
        MessageBoxCatcher boxes;
        QStringList buttonTexts;
        for (int i = 0; i < 20; ++i)
            buttonTexts << markText(i, row.bytes, row.multiByte);
        if (row.page)
            writeAnnotationsFile(buttonTexts);
        exg.open();
        const QStringList names = row.devices == 1 ? QStringList{"A"} : QStringList{"A", "B"};
        const QList<FakeDevice*> devices = connectRecording(names);
        QCOMPARE(devices.size(), row.devices);
        const auto server = listeningServer();
        QVERIFY(server);
        const ServedCommands served(server.get(), *page);
        QWebSocket client;
        QVERIFY(connectClient(client, *server));
        // A mark's time is when its bytes came, as the system stamped them and the server
        // noted them; but the server reads a client that has eight messages waiting no
        // further, and bytes left unread are merged with those that came after them under
        // the latest one's stamp: until noted, a mark may take the time of the next. Each
        // mark is noted before the devices' next block, as it is when their blocks come a
        // tenth of a second apart, not a few microseconds as here.
        QTRY_COMPARE(server->findChildren<WebSocketConnection*>().size(), 1);
        const auto* serverSide =
            server->findChildren<WebSocketConnection*>().first()->findChild<QTcpSocket*>();
        QVERIFY(serverSide);
        // The client's own socket, whose bytes must all have reached the server's system.
        const int clientSide = socketOfPort(serverSide->peerPort());
        QVERIFY(clientSide >= 0);
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        const QStringList files = [&] {
            QStringList all;
            for (const QString& name : names)
                all << folder + name + ".edf" << folder + name + "-acc.bdf";
            return all;
        }();

        // Each answer, and whether every file then held the mark's record.
        QList<QJsonObject> answers;
        QStringList sentTexts;
        QStringList unwritten;
        QMap<QString, qint64> recordOfText;
        connect(&client, &QWebSocket::textMessageReceived, this, [&](const QString& message) {
            const QJsonObject answer = QJsonDocument::fromJson(message.toUtf8()).object();
            answers << answer;
            // A client's answers come in the order of its messages.
            if (answer.value("command").toString() != "addedfannotation"
                || answers.size() > sentTexts.size())
                return;
            const QString text = sentTexts[answers.size() - 1];
            for (const QString& file : files) {
                QFile f(file);
                if (!f.open(QIODevice::ReadOnly)) {
                    unwritten << file;
                    continue;
                }
                const QByteArray head = f.read(256 * 8);
                const qint64 headerBytes = head.mid(184, 8).trimmed().toLongLong();
                const qint64 needed =
                    headerBytes + (recordOfText.value(text) + 1)
                                      * recordBytes(head, file.endsWith(".bdf") ? 3 : 2);
                if (f.size() < needed)
                    unwritten << file + ": " + text.left(12);
            }
        });

        QList<Sent> sent;
        QStringList taken;
        int offered = 0;
        // Since just before the devices' last blocks: how far the clock went on after them.
        QElapsedTimer sincePush;
        sincePush.start();
        const auto offer = [&](qint64 samplesBefore) {
            const int id = offered++;
            QString text;
            if (row.page) {
                QPushButton* button = annotations()->buttons().value(id % 20);
                QVERIFY(button);
                text = button->text();
                button->click();
                QVERIFY2(annotations()->refusalLabel()->isHidden(),
                         qPrintable(annotations()->refusalLabel()->text()));
            } else {
                text = markText(id, row.bytes, row.multiByte);
                sentTexts << text;
                client.sendTextMessage(
                    QJsonDocument(QJsonObject{{"command", "addedfannotation"}, {"text", text}})
                        .toJson(QJsonDocument::Compact));
                client.flush();
            }
            taken << text;
            const qint64 earliest = samplesBefore * 1000 / Rate;
            recordOfText.insert(text, earliest / 1000);
            // The record's clock goes on from the last blocks at the devices' rate. The files
            // hold the text in Latin letters.
            sent.append(
                {TextHelper::translit(text), earliest, earliest + sincePush.elapsed() + 2});
        };
        // Until the server has noted every message sent: the marks sent since the last
        // blocks may lie as much later as that took.
        qsizetype unnoted = 0;
        const auto awaitNoted = [&] {
            QTRY_VERIFY(client.bytesToWrite() == 0 && allTaken(clientSide)
                        && ArrivalClock::noted(serverSide));
            for (qsizetype i = std::exchange(unnoted, sent.size()); i < sent.size(); ++i)
                sent[i].latestMs = sent[i].earliestMs + sincePush.elapsed() + 2;
        };
        // The server runs a client's next message only once its mark before is answered,
        // which is when that mark's record is written: the marks behind it reach the files
        // only after that record. Before the next samples every mark sent is taken, or the
        // last one taken waits for its record (the log holds those written, in order) and
        // the rest wait behind it; so each mark reaches the files before the record after
        // the one that let it run, as when the devices' blocks come a tenth of a second
        // apart, not a few microseconds as here.
        QSignalSpy takenMarks(page->processorList().first(), &DeviceProcessor::onAddAnnotation);
        const auto awaitTaken = [&] {
            QTRY_VERIFY(takenMarks.size() == offered
                        || takenMarks.size() == logTexts(folder).size() + 1);
        };
        for (int b = 0; b < Blocks; ++b) {
            // From the first block on: marks before the record's first sample too.
            const qint64 due = (row.burst ? (b / 10 + 1) * row.perSecond
                                          : qint64(b + 1) * row.perSecond / 10 + (b == 0))
                               + row.firstBurst + (b >= Blocks / 10 * 10 ? row.lastBurst : 0);
            if (!row.burst || b % 10 == 0) {
                while (offered < due)
                    offer(qint64(b) * BlockSamples);
            }
            if (!row.page) {
                awaitNoted();
                awaitTaken();
            }
            sincePush.restart();
            for (FakeDevice* device : std::as_const(devices)) {
                device->push(QList<QList<float>>(2, QList<float>(BlockSamples, 20.0f)));
                device->pushMotion(
                    QList<QList<float>>(3, QList<float>(MotionBlockSamples, 5.0f)));
            }
            deliver();
        }
        // A part of a second more, then a last mark and the stop right after it.
        sincePush.restart();
        for (FakeDevice* device : std::as_const(devices)) {
            device->push(QList<QList<float>>(2, QList<float>(7, 20.0f)));
            device->pushMotion(QList<QList<float>>(3, QList<float>(3, 5.0f)));
        }
        deliver();
        const qint64 samples = qint64(Blocks) * BlockSamples + 7;
        const qint64 motionSamples = qint64(Blocks) * MotionBlockSamples + 3;
        offer(samples);
        if (row.page) {
            QVERIFY(page->stopRecord());
        } else {
            client.sendTextMessage(R"({"command":"stoprecord"})");
            client.flush();
            awaitNoted();
            // The script's mark waits for its record, the stop behind it: the devices go on
            // sending meanwhile, which the record must not hold.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (FakeDevice* device : std::as_const(devices)) {
                        device->push(QList<QList<float>>(2, QList<float>(BlockSamples, 20.0f)));
                        device->pushMotion(
                            QList<QList<float>>(3, QList<float>(MotionBlockSamples, 5.0f)));
                    }
                    return !page->takesMarks();
                }(),
                TestWaitGuardMs);
        }
        // What the clock went on for until the stop: the samples it may add.
        const qint64 slack = sincePush.elapsed() * Rate / 1000 + 2;
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        if (!row.page) {
            QTRY_COMPARE(int(answers.size()), offered + 1);
            for (const QJsonObject& answer : std::as_const(answers))
                QVERIFY2(answer.value("result").toBool(),
                         qPrintable(QJsonDocument(answer).toJson()));
            QVERIFY2(unwritten.isEmpty(), qPrintable(unwritten.join(", ")));
        }
        QVERIFY(annotations()->refusalLabel()->isHidden());

        // The event log holds the marks in the order they came, then what the stop told:
        // one line for each file whose marks did not all fit its records, naming the file
        // that holds the rest, and nothing else.
        const QStringList logged = logTexts(folder);
        QCOMPARE(logged.mid(0, taken.size()), taken);
        QStringList told = logged.mid(taken.size());
        for (const QString& file : files) {
            const QString aside = EdfAnnotationFile::CompanionOf(file);
            if (aside.isEmpty())
                continue;
            const auto line = std::find_if(told.cbegin(), told.cend(), [&](const QString& text) {
                return text.contains(file) && text.contains(aside);
            });
            QVERIFY2(line != told.cend(), qPrintable(aside + " is not in the log"));
            told.removeAt(line - told.cbegin());
        }
        QVERIFY2(told.isEmpty(), qPrintable(told.join(QLatin1Char('\n'))));
        // The rows within the records' room are built so that the records take every mark
        // at the times they were sent.
        if (row.alone)
            QVERIFY(recordsTakeEveryMark(sent, (samples - 1) * 1000 / Rate));
        for (const QString& name : names) {
            for (const RecordFile& file :
                 {RecordFile{folder + name + ".edf", samples, Rate, sent},
                  RecordFile{folder + name + "-acc.bdf", motionSamples, MotionRate, sent}}) {
                EDFReader reader(file.path);
                QVERIFY2(reader.open(), qPrintable(file.path));
                // The file ends with the record of its last sample before the stop.
                const qint64 slackSamples = slack * file.rate / Rate;
                QVERIFY2(std::abs(reader.lengthSamples()
                                  - (file.samples + file.rate - 1) / file.rate * file.rate)
                                 <= slackSamples / file.rate * file.rate + file.rate
                             && reader.lengthSamples() >= file.samples,
                         qPrintable(QStringLiteral("%1: %2 samples, %3 sent before the stop")
                                        .arg(file.path).arg(reader.lengthSamples())
                                        .arg(file.samples)));
                QList<EdfAnnotation> list;
                reader.getAnnotationList(list);
                QList<QPair<qint64, QString>> read;
                for (const EdfAnnotation& a : std::as_const(list))
                    read.append({a.onset / 10000, a.text});
                // A mark sent before the stop lies at or before the file's last sample, also
                // when it was sent as the sample after it was due; one a held thread sent so
                // late that its time lies past the samples sent after it still lies within
                // the file, never past its end, where readers drop it.
                const qint64 lastSampleMs = (file.samples - 1) * 1000 / file.rate;
                const qint64 lastPossibleMs = (reader.lengthSamples() - 1) * 1000 / file.rate;
                QList<Sent> within = file.marks;
                for (Sent& mark : within) {
                    mark.earliestMs = std::min(mark.earliestMs, lastSampleMs);
                    mark.latestMs = std::min(mark.latestMs, lastPossibleMs);
                }
                const QString difference = compareMarks(read, within);
                QVERIFY2(difference.isEmpty(), qPrintable(file.path + ": " + difference));
                // The layer opens a file once at a time.
                reader.close();
                // Whether the records take every mark at the times the file gives them: those
                // a held thread sent late lie later than they were sent, bunched into fewer
                // records, and the last records' room may not take them all; the file beside
                // then holds the rest, named and told.
                QList<Sent> placed;
                for (const auto& [onset, text] : std::as_const(read))
                    placed.append({text, onset, onset});
                const bool fits = recordsTakeEveryMark(placed, lastPossibleMs);
                if (fits) {
                    const QString alone = compareMarks(ownMarks(file.path), within);
                    QVERIFY2(alone.isEmpty(), qPrintable(file.path + " alone: " + alone));
                }
                // Kept, with its annotation file, past the next row's clearing of the records.
                RecordFile kept = file;
                kept.marks = within;
                kept.fits = fits;
                kept.path = keptFiles.filePath(QStringLiteral("%1-%2")
                                                   .arg(tableFiles.size())
                                                   .arg(QFileInfo(file.path).fileName()));
                QVERIFY(QFile::copy(file.path, kept.path));
                const QString aside = EdfAnnotationFile::CompanionOf(file.path);
                QVERIFY(aside.isEmpty()
                        || QFile::copy(aside, EdfAnnotationFile::NameFor(kept.path)));
                // Marks that went beside the records are told at the stop, naming the file.
                if (!aside.isEmpty()) {
                    QVERIFY(!fits);
                    QTRY_VERIFY2(std::any_of(boxes.shown.cbegin(), boxes.shown.cend(),
                                             [&aside](const MessageBoxCatcher::Shown& box) {
                                                 return box.text.contains(aside);
                                             }),
                                 qPrintable(aside));
                }
                tableFiles.append(kept);
            }
        }
    }

    // A device whose samples fall behind the time (a stretch of its blocks lost on the way):
    // a mark clicked meanwhile lies by the time it came, past the samples the device sends
    // after it, and the stop right after those ends the record before the mark's place. The
    // mark came before the stop, so each file holds it at its last sample, in the file
    // alone, where our reader and MNE find it; not past the file's end, where MNE drops it.
    void aMarkMadeWhileTheSamplesFallBehindLiesWithinTheRecord()
    {
        FakeDevice* device = recordFallingBehind();
        QVERIFY(device);
        const QString folder = page->recordFolder();
        constexpr int BlocksAfter = 2;
        const auto push = [device](int blocks) { pushBlocks(device, blocks); };
        QPushButton* button = annotations()->buttons().value(0);
        QVERIFY(button && button->isEnabled());
        button->click();
        QVERIFY2(annotations()->refusalLabel()->isHidden(),
                 qPrintable(annotations()->refusalLabel()->text()));
        push(BlocksAfter);
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        QCOMPARE(logTexts(folder), QStringList({QStringLiteral("Stimulus")}));

        const QList<RecordFile> files = {
            {folder + "A.edf", (BlocksBefore + BlocksAfter) * BlockSamples, Rate, {}},
            {folder + "A-acc.bdf", (BlocksBefore + BlocksAfter) * MotionBlockSamples,
             MotionRate, {}}};
        QMap<QString, QList<QPair<qint64, QString>>> wanted;
        for (const RecordFile& file : files) {
            // The device sent no more: the file's samples are those sent before the stop.
            EDFReader reader(file.path);
            QVERIFY2(reader.open(), qPrintable(file.path));
            QCOMPARE(reader.lengthSamples(), (file.samples + file.rate - 1) / file.rate * file.rate);
            reader.close();
            QVERIFY(EdfAnnotationFile::CompanionOf(file.path).isEmpty());
            wanted.insert(file.path, {{(file.samples - 1) * 1000 / file.rate, "Stimulus"}});
        }
        compareOwnAndMne(wanted);
    }

    // The same device, and a mark made after the stop that was handled before it (the stop
    // clicked on a busy GUI thread, the mark clicked or sent by a script meanwhile). Both lie
    // past the stop's sample; the one made before the stop is brought within the record,
    // the other is not the record's: it is answered as a mark with no record running is, on
    // the page and to the server, and is in neither the files nor the event log. Every mark
    // answered written is in every file, as MNE reads it.
    void onlyMarksMadeBeforeTheStopAreBroughtWithinTheRecord_data()
    {
        QTest::addColumn<bool>("byServer");
        QTest::newRow("the page's button") << false;
        QTest::newRow("the server") << true;
    }
    void onlyMarksMadeBeforeTheStopAreBroughtWithinTheRecord()
    {
        QFETCH(bool, byServer);
        const auto server = listeningServer();
        QVERIFY(server);
        FakeDevice* device = recordFallingBehind();
        QVERIFY(device);
        const ServedCommands served(server.get(), *page);
        QWebSocket client;
        QVERIFY(connectClient(client, *server));
        QSignalSpy answered(&client, &QWebSocket::textMessageReceived);
        const QString folder = page->recordFolder();
        DeviceProcessor* processor = page->processorList().first();
        QSignalSpy taken(processor, &DeviceProcessor::onAddAnnotation);
        constexpr int BlocksAfter = 2;
        constexpr int BlocksPastTheStop = 3;
        const auto push = [device](int blocks) { pushBlocks(device, blocks); };
        annotations()->buttons().value(0)->click();
        QCOMPARE(taken.count(), 1);
        push(BlocksAfter);
        const qint64 stopUs = ArrivalClock::nowUs();
        QTRY_VERIFY(ArrivalClock::nowUs() > stopUs);
        push(BlocksPastTheStop);
        if (byServer) {
            client.sendTextMessage(QJsonDocument(QJsonObject{{"command", "addedfannotation"},
                                                            {"text", "After the stop"}})
                                       .toJson(QJsonDocument::Compact));
            QTRY_COMPARE_WITH_TIMEOUT(taken.count(), 2, TestWaitGuardMs);
        } else {
            annotations()->buttons().value(1)->click();
            QCOMPARE(taken.count(), 2);
        }
        QVERIFY(annotations()->refusalLabel()->isHidden());
        QVERIFY(page->stopRecord(stopUs));
        const QString refusal = QStringLiteral("Not recorded: \"After the stop\". %1")
                                    .arg(AbstractGridPage::NoRecordReason());
        QCOMPARE(annotations()->refusalLabel()->text(), refusal);
        QVERIFY(!annotations()->refusalLabel()->isHidden());
        if (byServer) {
            QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, TestWaitGuardMs);
            const QJsonObject answer =
                QJsonDocument::fromJson(answered.first().first().toString().toUtf8()).object();
            QVERIFY2(!answer.value("result").toBool(), qPrintable(QJsonDocument(answer).toJson()));
            QCOMPARE(answer.value("error").toString(), QStringLiteral("Start record first"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        QCOMPARE(logTexts(folder), QStringList({QStringLiteral("Stimulus")}));
        // A mark sent now, with no record running, is answered the same.
        if (byServer) {
            client.sendTextMessage(QJsonDocument(QJsonObject{{"command", "addedfannotation"},
                                                            {"text", "After the stop"}})
                                       .toJson(QJsonDocument::Compact));
            QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 2, TestWaitGuardMs);
            const QJsonObject later =
                QJsonDocument::fromJson(answered.last().first().toString().toUtf8()).object();
            QCOMPARE(later.value("error").toString(), QStringLiteral("Start record first"));
        }

        QMap<QString, QList<QPair<qint64, QString>>> wanted;
        for (const auto& [path, rate] :
             {std::pair{folder + "A.edf", Rate}, std::pair{folder + "A-acc.bdf", MotionRate}}) {
            EDFReader reader(path);
            QVERIFY2(reader.open(), qPrintable(path));
            const qint64 endMs = (reader.lengthSamples() - 1) * 1000 / rate;
            reader.close();
            const QList<QPair<qint64, QString>> read = ownMarks(path);
            QCOMPARE(read.size(), 1);
            QCOMPARE(read[0].second, QStringLiteral("Stimulus"));
            QVERIFY2(read[0].first <= endMs, qPrintable(path));
            QVERIFY(EdfAnnotationFile::CompanionOf(path).isEmpty());
            wanted.insert(path, read);
        }
        compareOwnAndMne(wanted);
    }

    // A user's double click on one button across the stop while the samples fall behind:
    // two marks of one text at one place past the samples. The first is the record's: it
    // stays, once, and is not refused; only the second is taken back and answered as with
    // no record running.
    void ofADoubleClickAcrossTheStopOnlyTheClickAfterItIsTakenBack()
    {
        FakeDevice* device = recordFallingBehind();
        QVERIFY(device);
        const QString folder = page->recordFolder();
        pushBlocks(device, 2);
        const qint64 firstUs = ArrivalClock::nowUs();
        QTRY_VERIFY(ArrivalClock::nowUs() > firstUs + 2000);
        constexpr qint64 PlacedMs = 5000;
        for (const qint64 madeUs : {firstUs, firstUs + 2000})
            QVERIFY(page->addAnnotation(QStringLiteral("Stimulus"), true, madeUs, PlacedMs));
        pushBlocks(device, 3);
        stopRefusingTheMarkAfterIt(firstUs + 1000, QStringLiteral("Stimulus"), folder);
        if (QTest::currentTestFailed())
            return;
        keepOneStimulus({folder + "A.edf", folder + "A-acc.bdf"});
    }

    // A mark made after the stop, handled before it, whose record one file wrote before the
    // stop came (its samples on time) while another file still waits for it (the motion
    // samples lag, or the other device's): answered as with no record running, it is in no
    // file, also not in a written record's part past the stop's sample. The mark of before
    // the stop stays in every file.
    void aMarkMadeAfterTheStopIsTakenBackAlsoFromARecordWritten_data()
    {
        QTest::addColumn<bool>("twoDevices");
        QTest::newRow("the motion file lags") << false;
        QTest::newRow("the other device lags") << true;
    }
    void aMarkMadeAfterTheStopIsTakenBackAlsoFromARecordWritten()
    {
        QFETCH(bool, twoDevices);
        writeAnnotationsFile({QStringLiteral("Stimulus"), QStringLiteral("After the stop")});
        exg.open();
        const QStringList names = twoDevices ? QStringList{"A", "B"} : QStringList{"A"};
        const QList<FakeDevice*> devices = connectRecording(names);
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        const auto push = [&](int blocks) {
            for (FakeDevice* device : std::as_const(devices))
                pushBlocks(device, blocks);
        };
        push(12);
        annotations()->buttons().value(0)->click();
        push(1);
        const qint64 stopUs = ArrivalClock::nowUs();
        QTRY_VERIFY(ArrivalClock::nowUs() > stopUs);
        annotations()->buttons().value(1)->click();
        QVERIFY(annotations()->refusalLabel()->isHidden());
        // A's filtered samples fill the second's record; the rest lag.
        if (twoDevices)
            pushBlocks(devices.first(), 8);
        for (int b = 0; b < 8 && !twoDevices; ++b)
            devices.first()->push(QList<QList<float>>(2, QList<float>(BlockSamples, 20.0f)));
        deliver();
        // A.edf wrote the second's record, with the mark in it.
        const EDFWriter* onTime = page->processorList().first()->edfWriter();
        QVERIFY(onTime && onTime->path().endsWith("A.edf"));
        QTRY_VERIFY_WITH_TIMEOUT(onTime->sampleClockMs() >= 2000, TestWaitGuardMs);
        stopRefusingTheMarkAfterIt(stopUs, QStringLiteral("After the stop"), folder);
        if (QTest::currentTestFailed())
            return;
        QStringList paths;
        for (const QString& name : names)
            paths << folder + name + ".edf" << folder + name + "-acc.bdf";
        keepOneStimulus(paths);
    }

    // Two devices recording together, one on time and one whose samples fall behind: a
    // stretch of its blocks is lost on the way, then it sends a block of one sample and
    // blocks on time again, its samples now behind the other's. Each file places a mark
    // where its own device's samples stood when the mark was made, within one sample: not
    // where the lagging one's samples would stand had it kept on (samples it sends later,
    // past those of marks made after it). A stop made while it lags again ends its files
    // where its samples stood then, never before a mark made earlier. Our reader and MNE
    // read the same.
    void eachDeviceOfARecordPlacesAMarkWhereItsSamplesStood()
    {
        exg.open();
        const QList<FakeDevice*> devices = connectRecording({"A", "B"});
        QCOMPARE(devices.size(), 2);
        FakeDevice* onTime = devices[0];
        FakeDevice* lagging = devices[1];
        // Every tenth of a second the devices that are not lagging send a block; a lagging
        // one sends nothing. Each push is followed by the moment taken right after it.
        const auto tick = [&](bool laggingSends, int laggingSamples = BlockSamples) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            onTime->pushWithMotion(QList<QList<float>>(2, QList<float>(BlockSamples, 20.0f)),
                                   QList<QList<float>>(3, QList<float>(MotionBlockSamples, 5.0f)));
            if (laggingSends)
                lagging->pushWithMotion(
                    QList<QList<float>>(2, QList<float>(laggingSamples, 20.0f)),
                    QList<QList<float>>(
                        3, QList<float>(laggingSamples == BlockSamples ? MotionBlockSamples : 1,
                                        5.0f)));
            const qint64 now = ArrivalClock::nowUs();
            deliver();
            return now;
        };
        // Per file: where its stream stood at the start and at each mark.
        struct Count
        {
            FakeDevice* device;
            bool motion;
            qint64 at() const
            {
                return motion ? device->motionSamplesEmitted() : device->samplesEmitted();
            }
        };
        const QList<std::pair<QString, Count>> files = {
            {"A.edf", {onTime, false}},
            {"A-acc.bdf", {onTime, true}},
            {"B.edf", {lagging, false}},
            {"B-acc.bdf", {lagging, true}}};
        for (int i = 0; i < 5; ++i)
            tick(true);
        QMap<QString, qint64> startCounts;
        const qint64 startUs = tick(true);
        for (const auto& [name, count] : files)
            startCounts[name] = count.at();
        QVERIFY(page->startRecord(startUs));
        const QString folder = page->recordFolder();
        // Each mark's expected place in each file, in samples from its first.
        QMap<QString, QList<std::pair<QString, qint64>>> wanted;
        const auto mark = [&](const QString& text, qint64 madeUs) {
            for (const auto& [name, count] : files)
                wanted[name].append({text, count.at() - startCounts[name]});
            QVERIFY(page->addAnnotation(text, true, madeUs));
        };
        for (int i = 0; i < 10; ++i)
            tick(true);
        // The lagging device's samples of 0.6 s are lost; a mark is made in the middle.
        for (int i = 0; i < 6; ++i) {
            const qint64 madeUs = tick(false);
            if (i == 3)
                mark(QStringLiteral("lost"), madeUs);
        }
        tick(true, 1);
        for (int i = 0; i < 5; ++i)
            tick(true);
        mark(QStringLiteral("behind"), tick(true));
        // Lagging again: a mark, then the stop.
        for (int i = 0; i < 4; ++i) {
            const qint64 madeUs = tick(false);
            if (i == 1)
                mark(QStringLiteral("stop near"), madeUs);
            if (i == 2)
                QVERIFY(page->stopRecord(madeUs));
        }
        tick(true, 1);
        tick(true);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);

        QMap<QString, QList<QPair<qint64, QString>>> read;
        for (const auto& [name, count] : files) {
            const QString path = folder + name;
            const int rate = count.motion ? MotionRate : Rate;
            EDFReader reader(path);
            QVERIFY2(reader.open(), qPrintable(path));
            const qint64 lastMs = (reader.lengthSamples() - 1) * 1000 / rate;
            reader.close();
            QVERIFY(EdfAnnotationFile::CompanionOf(path).isEmpty());
            const QList<QPair<qint64, QString>> marks = ownMarks(path);
            const QList<std::pair<QString, qint64>>& places = wanted.value(name);
            QCOMPARE(marks.size(), places.size());
            for (qsizetype i = 0; i < marks.size(); ++i) {
                QCOMPARE(marks[i].second, places[i].first);
                // Within one sample of where the device's samples stood, rounded to ms.
                const qint64 expectedMs = places[i].second * 1000 / rate;
                QVERIFY2(std::abs(marks[i].first - expectedMs) <= 1000 / rate + 1,
                         qPrintable(QStringLiteral("%1: \"%2\" at %3 ms, its samples stood at "
                                                   "%4 ms")
                                        .arg(name, marks[i].second).arg(marks[i].first)
                                        .arg(expectedMs)));
                QVERIFY2(marks[i].first <= lastMs, qPrintable(name));
            }
            read.insert(path, marks);
        }
        compareOwnAndMne(read);
    }

    // The GUI thread held across the stop while marks come at 1 to 200 a second, made
    // before and after the stop's moment and all handled before the stop (the stop waited
    // on the busy thread); the devices' blocks of the hold are handed over before the marks
    // are handled (so the files may have written the records of marks made after the stop
    // and answered them) or after them, and one device's blocks come later than the
    // other's. Every mark answered true lies within the record in every file, once, as our
    // reader and MNE read it, at its last sample at the latest; every mark answered false
    // is in none; every mark made before the stop is answered true.
    void aHeldThreadAcrossTheStopKeepsEveryMarkAnsweredTrueWithinTheRecord_data()
    {
        QTest::addColumn<int>("perSecond");
        QTest::addColumn<bool>("blocksFirst");
        for (const int perSecond : {1, 10, 50, 200}) {
            for (const bool blocksFirst : {true, false})
                QTest::addRow("%d/s, the held blocks %s", perSecond,
                              blocksFirst ? "before the marks" : "after the marks")
                    << perSecond << blocksFirst;
        }
    }
    void aHeldThreadAcrossTheStopKeepsEveryMarkAnsweredTrueWithinTheRecord()
    {
        QFETCH(int, perSecond);
        QFETCH(bool, blocksFirst);
        // The record's second second holds the stop; the hold runs on past the third, whose
        // record the stop then cuts off.
        constexpr int HeldMs = 2000;
        constexpr int StopAfterMs = 500;
        // What the stop tells is shown in a box.
        MessageBoxCatcher boxes;
        exg.open();
        const QList<FakeDevice*> devices = connectRecording({"A", "B"});
        QCOMPARE(devices.size(), 2);
        // The devices' samples are due at their rate from here on; a held thread hands over
        // at once those it could not.
        const qint64 originUs = ArrivalClock::nowUs();
        QMap<FakeDevice*, qint64> pushed;
        const auto catchUp = [&](FakeDevice* device) {
            const qint64 due = (ArrivalClock::nowUs() - originUs) * Rate / 1000000;
            for (; pushed[device] + BlockSamples <= due; pushed[device] += BlockSamples)
                device->pushWithMotion(
                    QList<QList<float>>(2, QList<float>(BlockSamples, 20.0f)),
                    QList<QList<float>>(3, QList<float>(MotionBlockSamples, 5.0f)));
        };
        const auto run = [&](int ms) {
            for (int i = 0; i < ms / 100; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                for (FakeDevice* device : std::as_const(devices))
                    catchUp(device);
                deliver();
            }
        };
        run(300);
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        run(1000);
        const qint64 heldFromUs = ArrivalClock::nowUs();
        std::this_thread::sleep_for(std::chrono::milliseconds(HeldMs));
        const qint64 heldUntilUs = ArrivalClock::nowUs();
        const qint64 stopUs = heldFromUs + StopAfterMs * 1000;
        if (blocksFirst)
            catchUp(devices[0]);
        // The marks made during the hold, each answered once.
        QMap<QString, bool> answers;
        QStringList made;
        QStringList madeBeforeTheStop;
        const int count = std::max<int>(1, int(qint64(HeldMs) * perSecond / 1000));
        for (int i = 0; i < count; ++i) {
            const qint64 madeUs = heldFromUs + (heldUntilUs - heldFromUs) * i / count + 1;
            const QString text = QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
            made << text;
            if (madeUs <= stopUs)
                madeBeforeTheStop << text;
            const bool taken = page->addAnnotation(
                text, true, madeUs, -1, nullptr, [&answers, text](bool written, const QString&) {
                    QVERIFY(!answers.contains(text));
                    answers.insert(text, written);
                });
            if (!taken && !answers.contains(text))
                answers.insert(text, false);
        }
        if (blocksFirst)
            catchUp(devices[1]);
        deliver();
        QVERIFY(page->stopRecord(stopUs));
        for (FakeDevice* device : std::as_const(devices))
            catchUp(device);
        deliver();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                run(100);
                return !page->isRecording();
            }(),
            TestWaitGuardMs);
        QCOMPARE(answers.size(), made.size());
        QStringList answeredTrue;
        for (const QString& text : std::as_const(made)) {
            if (answers.value(text))
                answeredTrue << text;
        }
        for (const QString& text : std::as_const(madeBeforeTheStop))
            QVERIFY2(answers.value(text), qPrintable(text));

        // Where the samples of the record end (the padding of a last record is no sample):
        // every mark lies before.
        ExperimentInfo experiment(folder + "Experiment.exml");
        experiment.reload();
        const qint64 recordedMs = qRound64(experiment.getDuration() * 1000);
        QStringList paths;
        for (const QString name : {"A.edf", "A-acc.bdf", "B.edf", "B-acc.bdf"})
            paths << folder + name;
        QList<QList<QPair<qint64, QString>>> mne;
        QString reason;
        const bool mneRan = mneOwnMarks(paths, mne, reason);
        for (qsizetype f = 0; f < paths.size(); ++f) {
            const QString& path = paths[f];
            EDFReader reader(path);
            QVERIFY2(reader.open(), qPrintable(path));
            const int rate = path.endsWith(".bdf") ? MotionRate : Rate;
            const qint64 lastMs =
                std::min((reader.lengthSamples() - 1) * 1000 / rate, recordedMs - 1);
            QList<EdfAnnotation> list;
            reader.getAnnotationList(list);
            reader.close();
            QStringList texts;
            for (const EdfAnnotation& a : std::as_const(list)) {
                texts << a.text;
                QVERIFY2(a.onset / 10000 <= lastMs,
                         qPrintable(QStringLiteral("%1: %2 at %3 ms, the last sample at %4 ms")
                                        .arg(path, a.text).arg(a.onset / 10000).arg(lastMs)));
            }
            texts.sort();
            QCOMPARE(texts, answeredTrue);
            if (!mneRan)
                continue;
            QStringList mneTexts;
            for (const auto& [onset, text] : std::as_const(mne[f])) {
                mneTexts << text;
                QVERIFY2(onset <= lastMs, qPrintable(path + ": " + text));
            }
            mneTexts.sort();
            // MNE reads the file alone: marks the records had no room for are beside it.
            if (EdfAnnotationFile::CompanionOf(path).isEmpty())
                QCOMPARE(mneTexts, answeredTrue);
        }
        if (!mneRan)
            QSKIP(qPrintable(reason));
    }

    // MNE reads every file of the table in one run of python: the same marks at the same
    // times (where they fit, in the file alone), and the files as long as their samples.
    void mneReadsEveryFileOfTheTable()
    {
        if (tableFiles.isEmpty())
            QSKIP("the table did not run");
        QStringList paths;
        for (const RecordFile& file : std::as_const(tableFiles))
            paths << file.path;
        QList<MneRecording> mne;
        QString reason;
        if (!MneReader::readAll(paths, mne, reason))
            QSKIP(qPrintable(reason));
        QCOMPARE(mne.size(), paths.size());
        for (qsizetype f = 0; f < mne.size(); ++f) {
            const RecordFile& file = tableFiles[f];
            QVERIFY(mne[f].microvolts.first().size() >= file.samples);
            QList<QPair<qint64, QString>> read;
            for (const auto& [onset, text] : std::as_const(mne[f].annotations))
                read.append({qRound64(onset * 1000), text});
            const QString difference = compareMarks(read, file.marks);
            QVERIFY2(difference.isEmpty(), qPrintable(file.path + ": " + difference));
            if (!file.fits)
                continue;
            QList<QPair<qint64, QString>> alone;
            for (const auto& [onset, text] : std::as_const(mne[f].ownAnnotations))
                alone.append({qRound64(onset * 1000), text});
            const QString aloneDifference = compareMarks(alone, file.marks);
            QVERIFY2(aloneDifference.isEmpty(), qPrintable(file.path + " alone: " + aloneDifference));
        }
    }

    // A mark the files would not take (longer than they hold) is refused at once: the page
    // shows it with its reason under the buttons, and the server's answer names it; it is in
    // neither the files nor the event log. The next mark taken clears the page's notice.
    void aMarkNotTakenSaysWhyOnThePageAndToTheServer()
    {
        const QString tooLong = QString(EDFH_WRITE_ANNOTATION_LIMIT + 1, QLatin1Char('z'));
        writeAnnotationsFile({tooLong, QStringLiteral("Stimulus")});
        exg.open();
        FakeReceiver* receiver = exg.connectNames({"A"});
        auto* device = static_cast<FakeDevice*>(receiver->devices().first());
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        device->push(QList<QList<float>>(2, QList<float>(Rate, 20.0f)));
        deliver();
        QLabel* notice = annotations()->refusalLabel();
        QVERIFY(notice->isHidden());
        annotations()->buttons().value(0)->click();
        QVERIFY(!notice->isHidden());
        QVERIFY2(notice->text().contains(QStringLiteral("longer than 4096 bytes")),
                 qPrintable(notice->text()));
        annotations()->buttons().value(1)->click();
        QVERIFY(notice->isHidden());

        const QJsonObject answer = ServedCommands(model->server(), *page)
                                       .answer("addedfannotation?text=" + tooLong);
        QVERIFY(!answer.value("result").toBool());
        QVERIFY2(answer.value("error").toString().contains(QStringLiteral("longer than 4096")),
                 qPrintable(QJsonDocument(answer).toJson()));

        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        EDFReader reader(folder + "A.edf");
        QVERIFY(reader.open());
        QCOMPARE(reader.getAnnotations().values(), QStringList{"Stimulus"});
        QCOMPARE(logTexts(folder), QStringList{"Stimulus"});
    }

    // Two devices record and one file of the second fails its writes, as a full disk fails
    // them: the mark it could not write, or whose record's samples it could not write, is
    // answered not written, naming that file, and is not in the event log, although the other
    // files took it; no later mark is answered written. A mark answered written before is in
    // every file the disk let the record keep.
    void aMarkOneFileCouldNotWriteIsAnsweredNotWritten_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("intoWrittenRecord");
        for (const char* file : {"B.edf", "B-acc.bdf"}) {
            QTest::addRow("%s fails the samples of the mark's record", file)
                << QString::fromLatin1(file) << false;
            QTest::addRow("%s fails the mark in a record it has written", file)
                << QString::fromLatin1(file) << true;
        }
    }
    void aMarkOneFileCouldNotWriteIsAnsweredNotWritten()
    {
        QFETCH(QString, failing);
        QFETCH(bool, intoWrittenRecord);
        // What the stop tells is shown in a box.
        MessageBoxCatcher boxes;
        exg.open();
        const QList<FakeDevice*> devices = connectRecording({"A", "B"});
        QCOMPARE(devices.size(), 2);
        const auto push = [&devices](int tenths) {
            for (int i = 0; i < tenths; ++i) {
                for (FakeDevice* device : std::as_const(devices))
                    device->pushWithMotion(
                        QList<QList<float>>(2, QList<float>(BlockSamples, 20.0f)),
                        QList<QList<float>>(3, QList<float>(MotionBlockSamples, 5.0f)));
            }
            deliver();
        };
        // Each mark's outcome as the server would answer it, once it came.
        QMap<QString, std::pair<bool, QString>> outcomes;
        const auto mark = [&](const QString& text, qint64 arrivalUs = -1) {
            return page->addAnnotation(text, true, arrivalUs, -1, nullptr,
                                       [&outcomes, text](bool written, const QString& why) {
                                           QVERIFY(!outcomes.contains(text));
                                           outcomes.insert(text, {written, why});
                                       });
        };
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        push(15);
        // Its record, the second, is still to come.
        QVERIFY(mark("kept"));
        QVERIFY(!outcomes.contains("kept"));
        const qint64 halfwayUs = ArrivalClock::nowUs();
        QTRY_VERIFY(ArrivalClock::nowUs() > halfwayUs);
        push(10);
        QCOMPARE(outcomes.value("kept"), std::make_pair(true, QString()));

        QVERIFY(failWritesTo(folder + failing) > 0);
        if (intoWrittenRecord) {
            // It arrived at 1.5 s and is handled once the second record is in the files.
            QVERIFY(!mark("lost", halfwayUs));
        } else {
            // Its record, the third, is still to come.
            QVERIFY(mark("lost"));
            QVERIFY(!outcomes.contains("lost"));
            push(10);
        }
        QVERIFY(outcomes.contains("lost"));
        QVERIFY(!outcomes.value("lost").first);
        QVERIFY2(outcomes.value("lost").second.contains(failing),
                 qPrintable(outcomes.value("lost").second));
        // A mark after it is refused at once, or answered not written with its record.
        if (mark("after")) {
            push(10);
            QVERIFY(outcomes.contains("after"));
        }
        QVERIFY(!outcomes.value("after").first);
        QVERIFY(page->stopRecord());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);

        // The log holds the mark answered written, then what the stop told of the file.
        const QStringList logged = logTexts(folder);
        QVERIFY(!logged.isEmpty());
        QCOMPARE(logged.first(), QStringLiteral("kept"));
        for (const QString& text : logged.mid(1))
            QVERIFY2(text.contains(failing), qPrintable(text));
        for (const QString name : {"A.edf", "A-acc.bdf", "B.edf", "B-acc.bdf"}) {
            if (name == failing)
                continue;
            EDFReader reader(folder + name);
            QVERIFY2(reader.open(), qPrintable(name));
            QVERIFY2(reader.getAnnotations().values().contains("kept"), qPrintable(name));
        }
    }

    // The GUI thread held while a script starts a record and sends marks half a second
    // apart, over a WebSocket or in HTTP requests; the device's blocks of that time wait in
    // the queue. The record starts when the start arrived (its header and samples), and each
    // mark lies at the time it arrived, apart from the others as they were sent.
    void aHeldGuiThreadKeepsTheTimesTheStartAndTheMarksArrived_data()
    {
        QTest::addColumn<bool>("webSocket");
        QTest::newRow("WebSocket") << true;
        QTest::newRow("HTTP") << false;
    }
    void aHeldGuiThreadKeepsTheTimesTheStartAndTheMarksArrived()
    {
        QFETCH(bool, webSocket);
        constexpr int GapMs = 500;
        constexpr int Marks = 3;
        constexpr int StillBusyMs = GapMs / 5;
        exg.open();
        FakeReceiver* receiver = exg.connectNames({"A"});
        auto* device = static_cast<FakeDevice*>(receiver->devices().first());
        const auto push = [device](int samples) {
            for (int sent = 0; sent < samples; sent += BlockSamples)
                device->push(QList<QList<float>>(
                    2, QList<float>(std::min(BlockSamples, samples - sent), 20.0f)));
        };
        // A second before the start, which the record must not hold.
        push(Rate);
        deliver();
        const auto server = listeningServer();
        QVERIFY(server);
        const ServedCommands served(server.get(), *page);
        const auto sender = webSocket ? TimedSender::webSocket(quint16(server->portWebSocket()))
                                      : TimedSender::http(quint16(server->portHTTP()));
        QTRY_VERIFY(sender->ready() || sender->failed());
        QVERIFY(!sender->failed());
        QList<QByteArray> messages{webSocket ? "startrecord" : "/startrecord"};
        for (int i = 0; i < Marks; ++i)
            messages << (webSocket ? "addedfannotation?text=mark" : "/addedfannotation?text=mark")
                            + QByteArray::number(i);
        messages << (webSocket ? "stoprecord" : "/stoprecord");
        sender->send(messages, GapMs);
        // Held until everything was sent and a gap more.
        while (!sender->done())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(GapMs));
        const QList<TimedSender::Sent> sent = sender->sent();
        QCOMPARE(sent.size(), Marks + 2);
        // The device's blocks of the hold, queued ahead of the requests. They are sent
        // here, after the hold, a little later than the moments they stand for: by as long
        // as sending them takes, which a mark placed by them may lie early.
        const qint64 pushedFromMs = ArrivalClock::nowUs() / 1000;
        const qint64 heldMs = pushedFromMs - sent.first().beforeMs;
        push(int(heldMs * Rate / 1000));
        const qint64 pushMs = ArrivalClock::nowUs() / 1000 - pushedFromMs;
        // The GUI thread stays busy a while after the device sent the last of them, as it
        // does with more work queued: a mark whose age were counted back from the moment it
        // is handled, not from when the samples the files hold were sent, would lie that
        // much early.
        std::this_thread::sleep_for(std::chrono::milliseconds(StillBusyMs));
        deliver();
        // The record's folder, however far the record got meanwhile.
        const auto folders = [this] {
            return QDir(records()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        };
        QTRY_COMPARE(folders().size(), 1);
        const QString folder = records() + QLatin1Char('/') + folders().first() + QLatin1Char('/');
        // The device goes on sending after the hold: the record ends where the stop arrived,
        // however late it was handled (a mark's answer waits for its record meanwhile).
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                push(BlockSamples);
                return !page->isRecording();
            }(),
            TestWaitGuardMs);
        QCOMPARE(logTexts(folder).size(), Marks);
        ExperimentInfo experiment(folder + "Experiment.exml");
        experiment.reload();
        // From the start to the stop as they were sent, early only by the sending of the
        // blocks of the hold.
        const qint64 recordedMs = qRound64(experiment.getDuration() * 1000);
        const qint64 shortest = sent.last().beforeMs - sent.first().afterMs - pushMs - 8;
        const qint64 longest = sent.last().afterMs - sent.first().beforeMs + 8;
        QVERIFY2(recordedMs >= shortest && recordedMs <= longest,
                 qPrintable(QStringLiteral("the record lasts %1 ms; the stop was sent %2 to %3 ms "
                                           "after the start")
                                .arg(recordedMs).arg(shortest).arg(longest)));

        EDFReader reader(folder + "A.edf");
        QVERIFY(reader.open());
        const qint64 start = reader.startDate().toMSecsSinceEpoch();
        QVERIFY2(start >= sent[0].beforeMs && start <= sent[1].beforeMs,
                 qPrintable(QStringLiteral("the record starts at %1 ms, the start was sent at "
                                           "%2 ms").arg(start).arg(sent[0].beforeMs)));
        // The samples from the start to the stop, in whole records.
        QCOMPARE(reader.lengthSamples(), (recordedMs * Rate / 1000 + Rate - 1) / Rate * Rate);
        Q_UNUSED(heldMs);
        const QMap<qint64, QString> marks = reader.getAnnotations();
        QCOMPARE(marks.size(), Marks);
        const QList<qint64> onsets = marks.keys();
        for (int i = 0; i < Marks; ++i) {
            QCOMPARE(marks.value(onsets[i]), QStringLiteral("mark%1").arg(i));
            // Sent between these moments after the start, however long the GUI thread took
            // to get to the mark after the blocks of the hold; early only by the sending of
            // those blocks and a sample's rounding.
            const qint64 earliest =
                sent[i + 1].beforeMs - sent[0].afterMs - pushMs - 1000 / Rate - 1;
            const qint64 latest = sent[i + 2].beforeMs - sent[0].beforeMs;
            QVERIFY2(onsets[i] >= earliest && onsets[i] <= latest,
                     qPrintable(QStringLiteral("mark %1 at %2 ms, sent %3 ms after the start "
                                          "(the blocks of the hold took %4 ms to send)")
                                    .arg(i).arg(onsets[i])
                                    .arg(sent[i + 1].beforeMs - sent[0].beforeMs).arg(pushMs)));
            if (i > 0)
                QVERIFY2(onsets[i] - onsets[i - 1] >= GapMs / 2,
                         qPrintable(QStringLiteral("marks %1 and %2 at %3 and %4 ms")
                                        .arg(i - 1).arg(i).arg(onsets[i - 1]).arg(onsets[i])));
        }
    }

    // The GUI thread held when the user clicks the record button to start, a mark button,
    // and the record button again to stop: the record starts and ends and the mark lies
    // when the clicks were made (the window system's stamps, whose clock is learnt from the
    // input before them), not when the thread got to them; nor before them, when an input
    // stamped on another clock came first.
    void aHeldGuiThreadKeepsTheMomentsTheButtonsWereClicked_data()
    {
        QTest::addColumn<int>("startHeldMs");
        QTest::addColumn<int>("strayAheadMs");
        QTest::newRow("held at the start and the stop") << 600 << 0;
        QTest::newRow("an input stamped a minute ahead before the start") << 0 << 60000;
    }
    void aHeldGuiThreadKeepsTheMomentsTheButtonsWereClicked()
    {
        QFETCH(int, startHeldMs);
        QFETCH(int, strayAheadMs);
        constexpr int MarkHeldMs = 1000;
        constexpr int StopHeldMs = 1500;
        // How far from the click a start or stop may fall: the thread's handling of it.
        constexpr int SlackMs = 150;
        exg.open();
        FakeReceiver* receiver = exg.connectNames({"A"});
        QPushButton* button = page->recordToggle()->recordButton();
        QVERIFY(button->isEnabled());
        HeldClicks user({static_cast<FakeDevice*>(receiver->devices().first())}, Rate,
                        BlockSamples);
        user.hover(button);
        user.catchUp();
        deliver();
        if (strayAheadMs > 0) {
            user.hover(button, strayAheadMs);
            // The thread waits for events before the click comes.
            QTimer pause;
            pause.setSingleShot(true);
            QSignalSpy paused(&pause, &QTimer::timeout);
            pause.start(20);
            QVERIFY(paused.wait(TestWaitGuardMs));
            user.catchUp();
            deliver();
        }
        const qint64 startMs = user.click(startHeldMs, button);
        QVERIFY(page->isRecording());
        const QString folder = page->recordFolder();
        user.run(1000, deliver);
        QPushButton* markButton = annotations()->buttons().value(0);
        QVERIFY(markButton && markButton->isEnabled());
        const qint64 markMs = user.click(MarkHeldMs, markButton);
        user.run(1000, deliver);
        const qint64 stopMs = user.click(StopHeldMs, button);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                user.catchUp();
                return !page->isRecording();
            }(),
            TestWaitGuardMs);

        EDFReader reader(folder + "A.edf");
        QVERIFY(reader.open());
        const qint64 start = reader.startDate().toMSecsSinceEpoch();
        QVERIFY2(start >= startMs - 5 && start <= startMs + SlackMs,
                 qPrintable(QStringLiteral("the record starts %1 ms after the click")
                                .arg(start - startMs)));
        // Its folder's name tells the same start.
        const QDateTime named =
            QDateTime::fromString(QDir(folder).dirName(), "yyyy.MM.dd-hh.mm.ss.zzz");
        QVERIFY2(named.isValid(), qPrintable(folder));
        QVERIFY2(named.toMSecsSinceEpoch() >= startMs - 5
                     && named.toMSecsSinceEpoch() <= startMs + SlackMs,
                 qPrintable(QStringLiteral("the record is named %1 ms after the click")
                                .arg(named.toMSecsSinceEpoch() - startMs)));
        ExperimentInfo experiment(folder + "Experiment.exml");
        experiment.reload();
        const qint64 recordedMs = qRound64(experiment.getDuration() * 1000);
        const qint64 clickedMs = stopMs - startMs;
        QVERIFY2(std::abs(recordedMs - clickedMs) <= SlackMs,
                 qPrintable(QStringLiteral("the record lasts %1 ms, the clicks were %2 ms apart")
                                .arg(recordedMs).arg(clickedMs)));
        QCOMPARE(reader.lengthSamples(), (recordedMs * Rate / 1000 + Rate - 1) / Rate * Rate);
        QList<EdfAnnotation> marks;
        reader.getAnnotationList(marks);
        QCOMPARE(marks.size(), 1);
        const qint64 markAtMs = marks.first().onset / 10000;
        QVERIFY2(std::abs(markAtMs - (markMs - startMs)) <= SlackMs,
                 qPrintable(QStringLiteral("the mark lies %1 ms into the record, clicked %2 ms in")
                                .arg(markAtMs).arg(markMs - startMs)));
    }

    // A stream that sends nothing after a mark (a motion sensor that never sends, a device
    // gone silent: unplugged, out of radio range) keeps no client waiting on it. A script's
    // mark and its stop, sent on one WebSocket, are both answered (the server answers a
    // client's messages in order, so a mark held until the stop would hold the stop too);
    // the mark is answered written and lies within the samples of the device's file.
    void aStreamThatSendsNothingHoldsNoAnswer_data()
    {
        QTest::addColumn<bool>("samplesGoOn");
        QTest::newRow("the motion stream never sends") << true;
        QTest::newRow("the device goes silent") << false;
    }
    void aStreamThatSendsNothingHoldsNoAnswer()
    {
        QFETCH(bool, samplesGoOn);
        exg.open();
        FakeReceiver* receiver = exg.connectNames({"A"});
        auto* device = static_cast<FakeDevice*>(receiver->devices().first());
        device->setSensors(true, false);
        const auto server = listeningServer();
        QVERIFY(server);
        const ServedCommands served(server.get(), *page);
        QWebSocket client;
        QVERIFY(connectClient(client, *server));
        QSignalSpy answered(&client, &QWebSocket::textMessageReceived);
        QVERIFY(page->startRecord());
        const QString folder = page->recordFolder();
        // The samples come a tenth of a second at a time; the motion ones only while the
        // device sends at all, and then not after the first second.
        const auto samples = [device] {
            device->push(QList<QList<float>>(2, QList<float>(BlockSamples, 20.0f)));
        };
        for (int b = 0; b < 10; ++b) {
            samples();
            if (!samplesGoOn)
                device->pushMotion(QList<QList<float>>(3, QList<float>(MotionBlockSamples, 5.0f)));
        }
        deliver();
        QTimer goOn;
        if (samplesGoOn) {
            connect(&goOn, &QTimer::timeout, this, samples);
            goOn.start(100);
        }
        for (const QJsonObject& message :
             {QJsonObject{{"command", "addedfannotation"}, {"text", "Stimulus"}},
              QJsonObject{{"command", "stoprecord"}}})
            client.sendTextMessage(QJsonDocument(message).toJson(QJsonDocument::Compact));
        QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 2, TestWaitGuardMs);
        goOn.stop();
        const QJsonObject mark =
            QJsonDocument::fromJson(answered.first().first().toString().toUtf8()).object();
        QCOMPARE(mark.value("command").toString(), QStringLiteral("addedfannotation"));
        QVERIFY2(mark.value("result").toBool(), qPrintable(QJsonDocument(mark).toJson()));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isRecording(), TestWaitGuardMs);
        QCOMPARE(logTexts(folder), QStringList{QStringLiteral("Stimulus")});
        const QString path = folder + "A.edf";
        EDFReader reader(path);
        QVERIFY(reader.open());
        const qint64 lastMs = (reader.lengthSamples() - 1) * 1000 / Rate;
        reader.close();
        const QList<QPair<qint64, QString>> read = ownMarks(path);
        QCOMPARE(read.size(), 1);
        QCOMPARE(read[0].second, QStringLiteral("Stimulus"));
        QVERIFY2(read[0].first >= 900 && read[0].first <= lastMs,
                 qPrintable(QStringLiteral("at %1 ms of %2").arg(read[0].first).arg(lastMs)));
        compareOwnAndMne({{path, read}});
    }
};

TARVEX_TEST_MAIN(TestRecordMarks)
#include "tst_recordmarks.moc"

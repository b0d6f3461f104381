/*
 * Starts one serving computer with a small project and asks it over HTTP as a peer would, then
 * checks the JSON or raw bytes that come back. Each test function, and each row of its data, gets
 * a new side from init(), with one record, two companions and an index already built. The side has
 * no worker, so its index changes only where a test builds it again. Tests that write files
 * therefore request a rebuild and run it before they ask. Requests go through ask(), or straight
 * through HttpFetch where the status, the content type or the exact bytes matter.
 */
#include "support/TestMain.h"

#include "support/HttpFetch.h"
#include "support/SyncFixture.h"

#include "sync/Sync.h"
#include "sync/SyncFileIndex.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QUuid>

// The sync command as peers reach it: over HTTP on the command server.
class TestSyncServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<SyncSide> side;
    // The port that requests go to. A test may point it at another side, since init() sets it
    // again before the next test.
    int port = 0;
    QByteArray record;
    QString recordHash;
    QString companionHash;

    // A body that is not a JSON object gives an empty object here, not a failed test. Checks for a
    // refusal therefore read "result" with a default of true: a reply without that field then
    // fails them instead of passing as refused.
    QJsonObject ask(const QString& query)
    {
        const HttpFetch fetch = HttpFetch::Get(port, "sync?" + query);
        return QJsonDocument::fromJson(fetch.body).object();
    }

private slots:
    // Qt Test runs this before each test function and each data row, so a test may turn settings
    // off, delete files or replace them without restoring anything.
    void init()
    {
        side = std::make_unique<SyncSide>("alpha", [](NetworkSyncModel::Options& options) {
            options.startWorker = false;
        });
        // Before its first probe, so the side never finds itself in the lists asked for.
        side->model->stopDiscovery();
        port = side->serve();
        side->trust("beta");
        // A record one byte longer than two chunks, its log and an empty companion.
        record = QByteArray(2 * NetworkSyncModel::ChunkSize + 1, 'r');
        // One byte that differs, near the start. In a run of equal bytes, content sent from a
        // slightly wrong offset would compare equal; here the x would be out of place.
        record[7] = 'x';
        // Files are asked for by the hash of their content, so the hash is taken from what was
        // just written. A test that changes the content needs a new hash too.
        recordHash = SyncFileIndex::fileHash(side->write("Sorvika", "r/dev.edf", record), nullptr);
        companionHash =
            SyncFileIndex::fileHash(side->write("Sorvika", "r/dev.log", "the log"), nullptr);
        side->write("Sorvika", "r/dev.edf.settings", QByteArray());
        // With no worker running, this direct call builds the first index. Until it is built, file
        // lists are refused.
        side->model->rebuildIndex();
    }
    void cleanup() { side.reset(); }

    void answersOnlyEnabledFoundComputersWhileSyncIsOn_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("sync off") << "off";
        QTest::newRow("computer not enabled") << "disable";
    }
    // The first request must succeed, or the refusals below would prove nothing: they have to come
    // from the one setting changed in between.
    void answersOnlyEnabledFoundComputersWhileSyncIsOn()
    {
        QFETCH(QString, change);
        QCOMPARE(ask("action=projects").value("result").toBool(), true);
        if (change == "off")
            side->settings()->setEnabled(false);
        else if (change == "disable")
            side->settings()->setClientEnabled("beta", false);
        // The list of projects, a list of files and a file's content are each asked for, since
        // each could leak on its own. The reply must also lack the data itself, not just say
        // false.
        for (const QString& query : QStringList{"action=projects", "action=files&project=Sorvika",
                                     "action=file&hash=" + recordHash}) {
            const QJsonObject reply = ask(query);
            QCOMPARE(reply.value("result").toBool(true), false);
            QVERIFY(!reply.contains("projects"));
            QVERIFY(!reply.contains("files"));
            QVERIFY(!reply.contains("content"));
        }
    }

    // Another host announcing the enabled computer's name from its own address is not
    // served; the enabled one, bound to where it was found, still is.
    void anotherHostTakingAnEnabledNameIsNotServed()
    {
        // The announcement is accepted, as the return value shows, yet it must not move the
        // enabled name to the new address.
        QVERIFY(side->model->discovery()->recordAnnouncement("beta", "127.0.0.2",
                                                             QHostAddress("127.0.0.2")));
        QCOMPARE(ask("action=projects").value("result").toBool(), true);
        // The command is run directly here so that the test can choose the peer address itself.
        Sync command(side->model.get());
        command.setPeerAddress(QHostAddress("127.0.0.2"));
        QMap<QString, QString> args{{"action", "projects"}};
        QJsonObject result;
        QVERIFY(!command.processCommand(Referrer::Http, result, args));
        // Checked before the next call, which fills the same result object and is expected to
        // succeed.
        QVERIFY(!result.contains("projects"));
        command.setPeerAddress(QHostAddress(QHostAddress::LocalHost));
        QVERIFY(command.processCommand(Referrer::Http, result, args));
    }

    void listsProjectsStateClientsAndFiles()
    {
        QJsonObject reply = ask("action=projects");
        // Arrays compare by order too, so the projects must come in just this order.
        QCOMPARE(reply.value("projects").toArray(), QJsonArray({"Sorvika", "Rotarod"}));
        // Who answers: its name and its installation's id, which stays when it is renamed.
        QCOMPARE(reply.value("name").toString(), QString("alpha"));
        QCOMPARE(reply.value("id").toString(), side->settings()->getInstallationId());
        // QUuid::fromString() gives a null id for text that is not a UUID, so this checks the form
        // of the id, not only that it equals the setting.
        QCOMPARE(QUuid::fromString(reply.value("id").toString()).isNull(), false);
        QCOMPARE(ask("action=state").value("state").toString(), QString("ready"));
        QCOMPARE(ask("action=clients").value("clients").toArray(), QJsonArray({"beta"}));

        reply = ask("action=files&project=Sorvika");
        QCOMPARE(reply.value("result").toBool(), true);
        const QJsonArray files = reply.value("files").toArray();
        // Three files were written but one record is listed: the log and the settings file are its
        // companions and appear in its "i" array.
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.at(0).toObject().value("p").toString(), QString("r/dev.edf"));
        QCOMPARE(files.at(0).toObject().value("i").toArray().size(), 2);

        // A project the side does not have is answered as a success with an empty list. Leaving
        // the project argument out is refused instead.
        reply = ask("action=files&project=Nothing");
        QCOMPARE(reply.value("result").toBool(), true);
        QCOMPARE(reply.value("files").toArray(), QJsonArray());
    }

    // A list asked in pages holds every record that stays while it is asked exactly once,
    // whatever is written or removed between the pages, and no page is larger than asked
    // or than the server gives. Paths with characters a query escapes sit on page edges.
    void pagesListEveryRecordThatStaysExactlyOnce_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("change");
        QTest::newRow("empty project") << 0 << 3 << "";
        QTest::newRow("less than a page") << 2 << 3 << "";
        QTest::newRow("exactly one page") << 3 << 3 << "";
        QTest::newRow("one more than a page") << 4 << 3 << "";
        QTest::newRow("exactly three pages") << 9 << 3 << "";
        QTest::newRow("pages of one") << 7 << 1 << "";
        // Far above the server's own limit, and the next row asks for zero. The test clamps both
        // as it expects the server to: to Sync::MaxListPageRecords and to 1.
        QTest::newRow("more asked than a page may hold") << 12 << 1000000 << "";
        QTest::newRow("none asked is one") << 3 << 0 << "";
        QTest::newRow("written behind the place") << 10 << 3 << "write behind";
        QTest::newRow("written ahead of the place") << 10 << 3 << "write ahead";
        QTest::newRow("removed behind the place") << 10 << 3 << "remove behind";
        QTest::newRow("removed ahead of the place") << 10 << 3 << "remove ahead";
    }
    // Follows the list page by page, handing each "next" back as "after", until a reply has no
    // "next". Then it compares what was collected with the records that were there all the time.
    void pagesListEveryRecordThatStaysExactlyOnce()
    {
        QFETCH(int, records);
        QFETCH(int, count);
        QFETCH(QString, change);
        // Takes away the record init() wrote, so the project holds exactly the number of records
        // the row names.
        QDir(side->folder("Sorvika") + "r").removeRecursively();
        // For 4 this gives "mouse 04 & +1 %25ü=?/rec.edf". The %25 is part of the name: it is
        // joined on after arg() has run, so it is not taken for a placeholder. Two digits keep the
        // order of the names the same as the order of the numbers, which the places behind and
        // ahead rely on.
        const auto pathOf = [](int i) {
            return QString("mouse %1 & +").arg(i, 2, 10, QChar('0')) + QString::number(i % 3)
                   + QString::fromUtf8(" %25\u00fc=?/rec.edf");
        };
        QStringList stays;
        for (int i = 0; i < records; ++i) {
            side->write("Sorvika", pathOf(i), "record " + QByteArray::number(i));
            side->write("Sorvika", QString(pathOf(i)).replace(".edf", ".log"), "log");
            stays << pathOf(i);
        }
        side->model->requestRebuild();
        side->model->rebuildIndex();
        QCOMPARE(side->model->projectEntries("Sorvika").size(), records);
        // The whole list in one answer, as an older peer asks.
        const QJsonObject whole = ask("action=files&project=Sorvika");
        QCOMPARE(whole.value("files").toArray().size(), records);
        QVERIFY(!whole.contains("next"));

        const int pageMost = std::clamp(count, 1, Sync::MaxListPageRecords);
        QStringList listed;
        QString after;
        int pages = 0;
        for (;; ++pages) {
            // Stops a list that never ends, such as one whose "next" does not move on. The margin
            // leaves room for the one record a row may add.
            QVERIFY(pages <= records + 1);
            QUrlQuery query;
            query.addQueryItem("action", "files");
            query.addQueryItem("project", "Sorvika");
            query.addQueryItem("count", QString::number(count));
            if (!after.isEmpty())
                query.addQueryItem("after", after);
            const QJsonObject reply = ask(query.toString(QUrl::FullyEncoded));
            QCOMPARE(reply.value("result").toBool(), true);
            const QJsonArray files = reply.value("files").toArray();
            QVERIFY(files.size() <= pageMost);
            for (const QJsonValue& file : files) {
                listed << file.toObject().value("p").toString();
                // A record written between the pages has no log beside it, so only the others must
                // show one companion.
                if (!listed.last().endsWith("new.edf"))
                    QCOMPARE(file.toObject().value("i").toArray().size(), 1);
            }
            if (!reply.contains("next"))
                break;
            // A page that is not the last must be full; a short page with a "next" would cost
            // peers needless requests.
            QCOMPARE(files.size(), pageMost);
            after = reply.value("next").toString();
            // With 10 records and pages of 3, the first page lists 0 to 2. Record 1 then lies
            // behind the place reached and record 8 ahead of it. The new file's folder is that of
            // the record chosen, so it falls on the same side.
            if (pages == 0 && !change.isEmpty()) {
                // Between the first page and the second: one record behind the place the
                // list has reached, or ahead of it.
                const int at = change.endsWith("behind") ? 1 : records - 2;
                if (change.startsWith("write")) {
                    side->write("Sorvika", QString(pathOf(at)).replace("rec", "new"), "new");
                } else {
                    QFile::remove(side->folder("Sorvika") + pathOf(at));
                    // No longer required in the list. Record 1 was listed before it was removed,
                    // and that is allowed.
                    stays.removeOne(pathOf(at));
                }
                // The next page is answered from a newly built index, so the place must still be
                // found in a list that has changed.
                side->model->requestRebuild();
                side->model->rebuildIndex();
            }
        }
        // The loop ends before it counts the last page, so 0 means a single page: exactly 3
        // records in pages of 3 must not announce an empty second one.
        if (records <= pageMost)
            QCOMPARE(pages, 0);
        // Each record at most once, and every one that stayed.
        QCOMPARE(QSet<QString>(listed.cbegin(), listed.cend()).size(), listed.size());
        for (const QString& path : std::as_const(stays))
            QVERIFY2(listed.contains(path), qPrintable(path));
        // A record gone before its page came is not listed; one written ahead is.
        if (change == "remove ahead")
            QVERIFY(!listed.contains(pathOf(records - 2)));
        // Nothing is asked of a record written behind the place: the list has passed it, and it
        // may be missing.
        if (change == "write ahead")
            QVERIFY(listed.contains(QString(pathOf(records - 2)).replace("rec", "new")));
    }

    void refusesAPlaceInTheListItNeverGave()
    {
        // The place is two escaped percent signs. It must be refused, not taken as the start of
        // the list, which would make a peer read records twice.
        const QJsonObject reply = ask("action=files&project=Sorvika&count=5&after=%25%25");
        QCOMPARE(reply.value("result").toBool(true), false);
        QVERIFY(!reply.contains("files"));
    }

    void servesTheLastListWhileTheNextIsBuilt()
    {
        // Requested but never run: without a worker the side stays in the building state for the
        // whole test.
        side->model->requestRebuild();
        QCOMPARE(ask("action=state").value("state").toString(), QString("building"));
        const QJsonObject reply = ask("action=files&project=Sorvika");
        QCOMPARE(reply.value("result").toBool(), true);
        QCOMPARE(reply.value("files").toArray().size(), 1);
        QVERIFY(!reply.contains("notready"));
    }

    void refusesFileListsBeforeTheFirstIndex()
    {
        SyncSide fresh("gamma", [](NetworkSyncModel::Options& options) {
            options.startWorker = false;
        });
        fresh.model->stopDiscovery();
        // From here ask() talks to the new side, not to the one init() made.
        port = fresh.serve();
        fresh.trust("beta");
        const QJsonObject reply = ask("action=files&project=Sorvika");
        QCOMPARE(reply.value("result").toBool(true), false);
        // The default of true makes this a check that the key is there and holds false. The test
        // above checks that it is absent when an older list can be served.
        QCOMPARE(reply.value("notready").toBool(true), false);
        QVERIFY(!reply.contains("files"));
    }

    void refusesUnknownActionsAndMissingArguments_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("no action") << "x=1";
        QTest::newRow("other action") << "action=delete";
        // Action names are matched by case, unlike hashes, which are accepted in upper case too.
        QTest::newRow("action in other case") << "action=Projects";
        QTest::newRow("files without project") << "action=files";
        QTest::newRow("file without hash") << "action=file";
    }
    void refusesUnknownActionsAndMissingArguments()
    {
        QFETCH(QString, query);
        const QJsonObject reply = ask(query);
        QCOMPARE(reply.value("result").toBool(true), false);
        // These refusals carry no "error" text, whereas a request for a file that cannot be served
        // does.
        QVERIFY(!reply.contains("error"));
    }

    void servesRangesOfAFile_data()
    {
        QTest::addColumn<QString>("range");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("echo");
        const qint64 size = 2 * NetworkSyncModel::ChunkSize + 1;
        // The end is not included: 0 to 32768 is 32768 bytes, and 65536 to 65537 is the last byte
        // of the 65537. The reply repeats "to" but not a "from" of zero.
        QTest::newRow("first chunk") << "&from=0&to=32768" << qint64(0) << qint64(32768)
                                     << "to";
        QTest::newRow("last byte") << "&from=65536&to=65537" << qint64(65536) << qint64(1)
                                   << "from,to";
        // A range that does not fit the file is dropped as a whole, not cut: the content starts at
        // byte 0, not at 10. The reply still repeats the numbers asked for, so a peer cannot tell
        // from them what it was sent.
        QTest::newRow("beyond the end") << "&from=10&to=999999" << qint64(0) << size
                                        << "from,to";
        QTest::newRow("no range") << "" << qint64(0) << size << "";
        QTest::newRow("reversed") << "&from=20&to=10" << qint64(0) << size << "from,to";
        QTest::newRow("not numbers") << "&from=a&to=b" << qint64(0) << size << "";
    }
    void servesRangesOfAFile()
    {
        QFETCH(QString, range);
        QFETCH(qint64, start);
        QFETCH(qint64, length);
        QFETCH(QString, echo);
        const HttpFetch fetch = HttpFetch::Get(port, "sync?action=file&hash=" + recordHash + range);
        const QJsonObject reply = QJsonDocument::fromJson(fetch.body).object();
        QCOMPARE(reply.value("result").toBool(), true);
        // The long Base64 is copied into the reply whole; the text stays the writer's own.
        QCOMPARE(fetch.body, QJsonDocument(reply).toJson(QJsonDocument::Compact));
        QCOMPARE(QByteArray::fromBase64(reply.value("content").toString().toLatin1()),
                 record.mid(start, length));
        QStringList keys{"command", "content", "result", "time"};
        // Splitting an empty string would give one empty key, not none.
        if (!echo.isEmpty())
            keys << echo.split(',');
        // QJsonObject::keys() returns its keys sorted, so the expected list has to be sorted as
        // well.
        keys.sort();
        QCOMPARE(reply.keys(), keys);
        QCOMPARE(reply.value("command").toString(), QString("sync"));
        for (const QString& key : {QString("from"), QString("to")}) {
            if (reply.contains(key))
                QCOMPARE(reply.value(key).toInteger(),
                         QUrlQuery(range.mid(1)).queryItemValue(key).toLongLong());
        }

        // A peer that can take the bytes as they are gets the same bytes so, and nothing
        // else in the answer.
        const HttpFetch raw =
            HttpFetch::Get(port, "sync?action=file&hash=" + recordHash + range + "&raw=1");
        QCOMPARE(raw.status, 200);
        QCOMPARE(raw.contentType, QByteArray("application/octet-stream"));
        QCOMPARE(raw.body, record.mid(start, length));
    }

    // What a peer may not have gets no raw answer: a failure is told in JSON as before.
    void answersFailuresInJsonToPeersThatTakeRawBytes()
    {
        // A hash no file has, and the hash of the empty companion: one is not found, the other has
        // nothing to send.
        for (const QString& hash : {QString("0123456789abcdef0123456789abcdef"),
                                    QString("d41d8cd98f00b204e9800998ecf8427e")}) {
            const HttpFetch fetch = HttpFetch::Get(port, "sync?action=file&raw=1&hash=" + hash);
            QVERIFY(fetch.contentType.startsWith("application/json"));
            const QJsonObject reply = QJsonDocument::fromJson(fetch.body).object();
            QCOMPARE(reply.value("result").toBool(true), false);
            QVERIFY(!reply.value("error").toString().isEmpty());
            QVERIFY(!reply.contains("content"));
        }
    }

    // Every byte value, and ranges ending on each place within a group of three: the
    // text is the standard Base64 of the bytes.
    void encodesEveryByteAsStandardBase64()
    {
        QByteArray bytes;
        // The first round alone holds each byte value once: 37 is odd, so value * 37 does not
        // repeat within 256. Value 7, for example, gives 259, which is 3 after the mask. Three
        // rounds make 768 bytes, a multiple of three.
        for (int round = 0; round < 3; ++round) {
            for (int value = 0; value < 256; ++value)
                bytes.append(char((value * (round + 1) * 37 + round) & 0xff));
        }
        const QString hash = SyncFileIndex::fileHash(side->write("Sorvika", "b/all.edf", bytes),
                                                     nullptr);
        side->model->requestRebuild();
        side->model->rebuildIndex();
        // Lengths of 1, 2 and 3 bytes end in two, one and no padding signs; 766, 767 and 768 do
        // the same at the end of the file.
        for (const qint64 to : {qint64(1), qint64(2), qint64(3), qint64(766), qint64(767),
                                qint64(768)}) {
            const QJsonObject reply =
                ask(QString("action=file&hash=%1&from=0&to=%2").arg(hash).arg(to));
            QVERIFY2(reply.value("result").toBool(), qPrintable(reply.value("error").toString()));
            QCOMPARE(reply.value("content").toString(),
                     QString::fromLatin1(bytes.left(to).toBase64()));
        }
    }

    void servesCompanionsFromTheirRecordsPathAndUpperCaseHashes()
    {
        const QJsonObject reply = ask("action=file&hash=" + companionHash.toUpper());
        QCOMPARE(reply.value("result").toBool(), true);
        QCOMPARE(QByteArray::fromBase64(reply.value("content").toString().toLatin1()),
                 QByteArray("the log"));
    }

    void reportsFailuresWithoutLocalFolders()
    {
        QJsonObject reply = ask("action=file&hash=0123456789abcdef0123456789abcdef");
        QCOMPARE(reply.value("result").toBool(true), false);
        QCOMPARE(reply.value("error").toString(),
                 QString("Cannot find hash: 0123456789abcdef0123456789abcdef"));

        // The empty companion.
        reply = ask("action=file&hash=d41d8cd98f00b204e9800998ecf8427e");
        // The hash is known but there is nothing to send, so the reply still names the project the
        // file belongs to.
        QCOMPARE(reply.value("error").toString(), QString("no content"));
        QCOMPARE(reply.value("refProject").toString(), QString("Sorvika"));

        // Removed without a new index, so the hash is still found and the failure comes from the
        // missing file. The error gives the path within the project only.
        QVERIFY(QFile::remove(side->folder("Sorvika") + "r/dev.log"));
        reply = ask("action=file&hash=" + companionHash);
        QCOMPARE(reply.value("result").toBool(true), false);
        QCOMPARE(reply.value("error").toString(), QString("File does not exist: r/dev.log"));
        QCOMPARE(reply.value("refProject").toString(), QString("Sorvika"));
    }

    void neverServesThroughALinkOrMoreThanOneMegabyte()
    {
        // A file replaced by a link after indexing is not followed.
        QFile secret(side->root() + "/secret.txt");
        QVERIFY(secret.open(QIODevice::WriteOnly));
        // The same content as the log it replaces, so its hash still fits. Only the link itself
        // can be the reason for the refusal.
        secret.write("the log");
        secret.close();
        QVERIFY(QFile::remove(side->folder("Sorvika") + "r/dev.log"));
        QVERIFY(QFile::link(secret.fileName(), side->folder("Sorvika") + "r/dev.log"));
        QVERIFY(!ask("action=file&hash=" + companionHash).contains("content"));

        // A file above the limit, asked for without a range, is not refused: the answer holds the
        // largest allowed number of bytes and leaves out the last 100.
        const QByteArray big(Sync::MaxContentBytes + 100, 'b');
        const QString hash = SyncFileIndex::fileHash(side->write("Sorvika", "big.edf", big), nullptr);
        side->model->requestRebuild();
        side->model->rebuildIndex();
        const QJsonObject reply = ask("action=file&hash=" + hash);
        QCOMPARE(QByteArray::fromBase64(reply.value("content").toString().toLatin1()).size(),
                 Sync::MaxContentBytes);
    }
};

// The class has Q_OBJECT in a source file, so the code moc makes for it is included below, where
// the class is already defined.
TARVEX_TEST_MAIN(TestSyncServer)
#include "tst_syncserver.moc"

/*
 * Tests the index step by step: hashing files, grouping records with their companions, turning
 * entries into JSON and back, and comparing a peer's entries with the local ones. The hash links
 * these steps, since it identifies content on the wire, in the comparison and in lookups. The
 * comparison writes its result into the peer's entries as their synced flags. Most tests use the
 * SyncSide that init() creates without a worker, so an index is built only when a test calls for
 * it, and on the test's own thread.
 */
#include "support/TestMain.h"

#include "support/RefusedMd5.h"
#include "support/SyncFixture.h"

#include "sync/SyncFileIndex.h"
#include "sync/SyncMd5.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <optional>

namespace {
// md5 of "abc" (RFC 1321 test suite).
const QString AbcMd5 = "900150983cd24fb0d6963f7d28e17f72";
// Made-up hashes that match no file here. They have 32 hex digits because one test also sends them
// through fromJson, which refuses shorter ones.
const QString Hash1 = "00000000000000000000000000000001";
const QString Hash2 = "00000000000000000000000000000002";
const QString Hash3 = "00000000000000000000000000000003";

// Builds an entry with just what the comparison tests need. Passing QString() as the path gives
// the form of a companion, which is then told by its extension.
SyncEntryPtr remote(const QString& hash, const QString& path = "r.edf")
{
    auto entry = std::make_shared<SyncFileEntry>();
    entry->hash = hash;
    entry->path = path;
    return entry;
}

// Keeps the order of the list, so comparing the result also checks how the index sorts its
// records.
QStringList paths(const SyncEntryList& list)
{
    QStringList result;
    for (const SyncEntryPtr& entry : list)
        result << entry->path;
    return result;
}
}

// The index of one computer's project files, its wire form and the comparison
// with a peer's index.
class TestSyncIndex : public QObject
{
    Q_OBJECT

    std::unique_ptr<SyncSide> side;

private slots:
    // Qt Test runs this before every test function and every data row, so files written by one
    // never show up in the index of another.
    void init()
    {
        side = std::make_unique<SyncSide>("alpha", [](NetworkSyncModel::Options& options) {
            // Without the worker nothing rebuilds the index behind the test's back, and its state
            // before the first rebuild can be checked too.
            options.startWorker = false;
        });
    }
    void cleanup() { side.reset(); }

    void hashesTheWholeFileAndReportsUnreadableOnes()
    {
        const QString path = side->write("Sorvika", "abc.edf", "abc");
        qint64 size = -1;
        QCOMPARE(SyncFileIndex::fileHash(path, &size), AbcMd5);
        QCOMPARE(size, 3);

        // A value that no result would give: it must still be there after the failure, so a caller
        // has to go by the empty hash and not by the size.
        size = 77;
        QCOMPARE(SyncFileIndex::fileHash(side->root() + "/missing", &size), QString());
        QCOMPARE(size, 77);
    }

    // Every computer of a lab must give a file the same hash whichever hashing code it runs,
    // the toolkit's or the crypto library's, whether or not that library is allowed MD5, and
    // in whatever pieces the bytes come; else each takes all of the other's files for changed.
    void hashesAlikeInAnyPiecesWithOrWithoutTheCryptoLibrarysMd5()
    {
        const qsizetype chunk = NetworkSyncModel::ChunkSize;
        const qsizetype block = 1 << 20; // what an index reads at a time
        // MD5 works in blocks of 64 bytes and adds at least one byte of padding and 8 of length.
        // 55 bytes just fit one block (55 + 1 + 8 = 64) and 56 need a second. The larger sizes lie
        // around a transfer chunk and beyond one read of the index: block + 65 takes two reads,
        // the second of 65 bytes.
        const QList<qsizetype> sizes{0, 1, 55, 56, 63, 64, 65, chunk - 1, chunk + 1, block + 65};
        // Pieces of 63 and 65 bytes keep shifting against the 64-byte blocks, so bytes have to be
        // carried over from one call to the next.
        const QList<qsizetype> pieces{1, 63, 64, 65, chunk, block};
        QByteArray bytes(sizes.last(), Qt::Uninitialized);
        // A fixed seed gives the same bytes on every run, so a failure can be repeated.
        QRandomGenerator random(7);
        for (char& byte : bytes)
            byte = char(random.generate());

        for (const bool refused : {false, true}) {
            // Lives for one turn of the outer loop: it is filled only in the second turn and
            // undone at its end, before any other test runs.
            std::optional<RefusedMd5> refusal;
            if (refused)
                refusal.emplace();
            for (const qsizetype size : sizes) {
                const QByteArray content = bytes.left(size);
                const QString expected = QString::fromLatin1(
                    QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
                const QString where = QString("%1 bytes, MD5 %2").arg(size).arg(
                    refused ? "refused" : "allowed");
                for (const qsizetype piece : pieces) {
                    SyncMd5 md5;
                    // The last piece may be shorter: 65 bytes in pieces of 64 come as 64 and 1.
                    // For size 0 the loop never runs, and hex() must give the hash of no data.
                    for (qsizetype at = 0; at < size; at += piece)
                        md5.addData(QByteArrayView(content).sliced(at, qMin(piece, size - at)));
                    QVERIFY2(md5.hex() == expected, qPrintable(where));
                }
                // Writes over the same file for each size, so the hash must follow the present
                // content. The null pointer shows that a caller need not ask for the size.
                const QString path = side->write("Sorvika", "sized.edf", content);
                QVERIFY2(SyncFileIndex::fileHash(path, nullptr) == expected, qPrintable(where));
            }
        }
    }

    void indexesRecordsWithTheirCompanionsUnderEveryName()
    {
        side->write("Sorvika", "2024.01.01-10.00.00/dev.edf", "record one");
        side->write("Sorvika", "2024.01.01-10.00.00/dev.edf.settings", "settings");
        side->write("Sorvika", "2024.01.01-10.00.00/dev.log", "log");
        // The same content again: offered under each of its names.
        side->write("Sorvika", "2024.01.01-10.00.00/dev2.edf", "record one");
        // Found whatever its case; its companions keep its spelling.
        side->write("Sorvika", "b/solo.EDF", "solo");
        side->write("Sorvika", "b/solo.EDF.settings", "solo settings");
        // A folder named like a record is no record.
        QDir().mkpath(side->folder("Sorvika") + "c/folder.edf");
        // The folder itself gives no entry, but it is still searched, so the record inside it is
        // found.
        side->write("Sorvika", "c/folder.edf/inner.edf", "inner");
        // Links are left out: they may lead anywhere.
        QFile outside(side->root() + "/outside.edf");
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.write("not in the project");
        outside.close();
        // Neither the linked file nor the linked folder may add to the four paths expected below.
        QVERIFY(QFile::link(outside.fileName(), side->folder("Sorvika") + "link.edf"));
        QVERIFY(QFile::link(side->root(), side->folder("Sorvika") + "linked-folder"));

        const SyncProject* project = side->model->findProject("Sorvika");
        const SyncEntryList list = SyncFileIndex::buildProjectIndex(*project);
        // Sorted by path. Companions are not listed on their own; they hang below their record as
        // children.
        QCOMPARE(paths(list),
                 (QStringList{"2024.01.01-10.00.00/dev.edf", "2024.01.01-10.00.00/dev2.edf",
                              "b/solo.EDF", "c/folder.edf/inner.edf"}));

        const SyncEntryPtr& dev = list.at(0);
        // The record's extension has no dot, while a companion's is the whole ending put after the
        // record's name without its own extension: "dev" + ".edf.settings", "dev" + ".log".
        QCOMPARE(dev->extension, QString("edf"));
        QCOMPARE(dev->size, qint64(10));
        QCOMPARE(dev->children.size(), 2);
        QCOMPARE(dev->children.at(0)->extension, QString(".edf.settings"));
        QCOMPARE(dev->children.at(1)->extension, QString(".log"));
        // Such a companion has no path of its own; its place follows from its parent's path and
        // its extension.
        QVERIFY(dev->children.at(0)->path.isEmpty());
        QCOMPARE(dev->fileCount(), 3);
        // "record one" has 10 bytes, "settings" 8 and "log" 3, so 21 in all; the count above
        // likewise includes the record itself.
        QCOMPARE(dev->totalSize(), qint64(10 + 8 + 3));

        // Equal content gives equal hashes, yet both names stay in the list, so a hash alone does
        // not tell which record is meant.
        QCOMPARE(list.at(1)->hash, dev->hash);
        const SyncEntryPtr& solo = list.at(2);
        QCOMPARE(solo->children.size(), 1);
        // Comparing hashes shows that the right file was attached, the one spelled with the
        // record's upper-case ending.
        QCOMPARE(solo->children.at(0)->hash,
                 SyncFileIndex::fileHash(side->folder("Sorvika") + "b/solo.EDF.settings", nullptr));
        QVERIFY(list.at(3)->children.isEmpty());
    }

    void recordsNamedByFileNameMatchTheNameAnywhereInAnyCase()
    {
        side->write("Rotarod", "a/experiment.json", "a");
        side->write("Rotarod", "a/status.log", "a status");
        side->write("Rotarod", "b/EXPERIMENT.JSON", "b");
        // The wanted name is only the end of this file name, and that is enough to match.
        side->write("Rotarod", "c/myexperiment.json", "c");
        side->write("Rotarod", "d/other.json", "d");

        const SyncEntryList list =
            SyncFileIndex::buildProjectIndex(*side->model->findProject("Rotarod"));
        QCOMPARE(paths(list),
                 (QStringList{"a/experiment.json", "b/EXPERIMENT.JSON", "c/myexperiment.json"}));
        // Companions of a project named by file name keep their own path.
        QCOMPARE(list.at(0)->children.size(), 1);
        // "status.log" shares no base name with "experiment.json", so it could not be worked out
        // from the record's path and an extension.
        QCOMPARE(list.at(0)->children.at(0)->path, QString("a/status.log"));
    }

    void hashesAgainOnlyWhatChanged_data()
    {
        QTest::addColumn<qint64>("fullRehashAfterMs");
        // One hour passes in no test, so after the first rebuild only changed files may be hashed.
        // With 0, every rebuild hashes all of them again.
        QTest::newRow("now and then") << qint64(3600000);
        QTest::newRow("every time") << qint64(0);
    }

    void hashesAgainOnlyWhatChanged()
    {
        QFETCH(qint64, fullRehashAfterMs);
        // Declared before alpha because the hook below keeps a reference to it, which must stay
        // valid until the model is gone.
        QStringList hashed;
        SyncSide alpha("alpha", [&](NetworkSyncModel::Options& options) {
            options.startWorker = false;
            options.fullRehashAfterMs = fullRehashAfterMs;
            // Called for each file about to be hashed, so the list shows which files were really
            // read and in what order, a companion right after its record.
            options.beforeHash = [&hashed](const QString& path) {
                hashed << QFileInfo(path).fileName();
            };
        });
        alpha.write("Sorvika", "a.edf", "record a");
        alpha.write("Sorvika", "a.log", "log a");
        const QString b = alpha.write("Sorvika", "b.edf", "record b");
        const QStringList all{"a.edf", "a.log", "b.edf"};
        // The first rebuild has no earlier hashes to reuse, so both rows read all three files.
        alpha.model->rebuildIndex();
        QCOMPARE(hashed, all);

        hashed.clear();
        // With no worker to answer the request, the rebuild has to be run by hand on the next
        // line.
        alpha.model->requestRebuild();
        alpha.model->rebuildIndex();
        QCOMPARE(hashed, fullRehashAfterMs > 0 ? QStringList() : all);

        // The same size, another content and time, as an editor leaves it.
        alpha.write("Sorvika", "b.edf", "record B");
        QFile file(b);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // "record B" is as long as "record b", so the size gives nothing away. Setting the time a
        // minute back makes it differ surely, even where file times are coarse, and shows that an
        // older time counts as a change too.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                 QFileDevice::FileModificationTime));
        file.close();
        hashed.clear();
        alpha.model->requestRebuild();
        alpha.model->rebuildIndex();
        QCOMPARE(hashed, fullRehashAfterMs > 0 ? QStringList{"b.edf"} : all);
        // Entry 1 is b.edf, after a.edf. Its hash must be that of the new content, not the one
        // kept from the earlier rebuild.
        QCOMPARE(alpha.model->projectEntries("Sorvika").at(1)->hash,
                 SyncStubPeer::md5("record B"));
    }

    void wireFormKeepsTimesAsCreatedAndDifference()
    {
        auto record = std::make_shared<SyncFileEntry>();
        record->path = "r/a.edf";
        record->extension = "edf";
        record->hash = AbcMd5;
        record->size = 3;
        record->createdMs = 1000;
        record->modifiedMs = 5000;
        auto companion = std::make_shared<SyncFileEntry>();
        // Only the extension is set, as for the companions the index finds beside a record.
        companion->extension = ".log";
        companion->hash = Hash1;
        companion->size = 4;
        record->children << companion;

        const QJsonObject json = record->toJson();
        QCOMPARE(json.value("c").toInteger(), 1000);
        // The modification time travels as the difference to the creation time: 5000 - 1000 =
        // 4000. Reading adds it back, which gives the 5000 checked further down.
        QCOMPARE(json.value("m").toInteger(), 4000);
        QCOMPARE(json.value("p").toString(), QString("r/a.edf"));
        // A path already tells the extension, so "e" is sent only for an entry without a path, and
        // "p" only for one that has it.
        QVERIFY(!json.contains("e"));
        const QJsonObject child = json.value("i").toArray().at(0).toObject();
        QCOMPARE(child.value("e").toString(), QString(".log"));
        QVERIFY(!child.contains("p"));
        // An entry without children leaves the key out instead of sending an empty list.
        QVERIFY(!child.contains("i"));

        // With false passed, the record comes back as not synced while its companion comes back as
        // synced, until a comparison sets both.
        const SyncEntryPtr back = SyncFileEntry::fromJson(json.toVariantMap(), false);
        QVERIFY(back);
        QCOMPARE(back->createdMs, 1000);
        QCOMPARE(back->modifiedMs, 5000);
        QCOMPARE(back->path, QString("r/a.edf"));
        QVERIFY(!back->synced);
        QCOMPARE(back->children.size(), 1);
        QVERIFY(back->children.at(0)->synced);
        // Only the record counts, with its 3 bytes; the companion's 4 are left out because its
        // flag is set.
        QCOMPARE(back->unsyncedCount(), 1);
        QCOMPARE(back->unsyncedSize(), 3);
    }

    // An EDF or BDF file waits while its header says it is still being recorded.
    void offersARecordOnlyOnceItsHeaderIsWritten_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("offered");
        // Two samples per data record: "data" is one whole record.
        const QByteArray counting = edfHeaderBytes(-1, 2);
        // An empty file has no header to read yet and must wait like an unfinished one.
        QTest::newRow("created, nothing written yet") << QByteArray() << false;
        QTest::newRow("its header half written") << counting.left(100) << false;
        // An EDF header has 256 bytes for the file and 256 more for each signal. This cut keeps
        // the whole first part and lacks the signal's, so a complete first part is not enough.
        QTest::newRow("its signal's header not yet written") << counting.left(256) << false;
        QTest::newRow("counting -1 records") << counting + "data" << false;
        // Two samples of 2 bytes each make 4 bytes, just the length of "data", so the count of 1
        // agrees with the content.
        QTest::newRow("its count written") << edfHeaderBytes(1, 2) + "data" << true;
        // Whether it is whole is for the computer that takes it to judge.
        QTest::newRow("cut short") << edfHeaderBytes(5, 2) + "data" << true;
    }

    void offersARecordOnlyOnceItsHeaderIsWritten()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, offered);
        QTemporaryDir dir;
        const SyncProject project = SyncSide::Projects(dir.path()).first();
        // The project's folder ends with a slash, so paths inside it are simply appended.
        QDir().mkpath(project.folder + "r");
        QFile file(project.folder + "r/belt.edf");
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
        // Closed before the index is built, so the content is on disk and no open file can be the
        // reason for holding the record back.
        file.close();
        SyncFileIndex::Rules rules;
        rules.local = {"id-alpha", "alpha"};
        rules.nowMs = QDateTime::currentMSecsSinceEpoch();
        // The file was written a moment ago, well within these ten minutes. The offered rows
        // therefore show that a record with its count written does not have to wait for them.
        rules.unfinishedQuietMs = 600000;
        const SyncEntryList list = SyncFileIndex::buildProjectIndex(project, nullptr, &rules);
        // The index leaves out a waiting record entirely, instead of listing it with a mark.
        QCOMPARE(paths(list), offered ? QStringList{"r/belt.edf"} : QStringList());
    }

    void rejectsIncompleteEntries_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("complete") << QByteArray(R"({"h":"%1","p":"a.edf","s":1,"c":0,"m":0})")
                                  << true;
        // Also shows that an extension will do in place of a path, which is how companions are
        // sent.
        QTest::newRow("upper-case hash")
            << QByteArray(R"({"h":"900150983CD24FB0D6963F7D28E17F72","e":".log","s":1,"c":0,"m":0})")
            << true;
        QTest::newRow("no hash") << QByteArray(R"({"p":"a.edf","s":1,"c":0,"m":0})") << false;
        QTest::newRow("no size") << QByteArray(R"({"h":"%1","p":"a.edf","c":0,"m":0})") << false;
        QTest::newRow("no times") << QByteArray(R"({"h":"%1","p":"a.edf","s":1})") << false;
        QTest::newRow("no path or extension") << QByteArray(R"({"h":"%1","s":1,"c":0,"m":0})")
                                              << false;
        QTest::newRow("short hash") << QByteArray(R"({"h":"abc","p":"a.edf","s":1,"c":0,"m":0})")
                                    << false;
        // This text has the 32 characters of a proper hash, so a check of the length alone would
        // accept it; each character has to be a hex digit.
        QTest::newRow("hash not hex")
            << QByteArray(R"({"h":"../../../../../../../../../etc/x","p":"a","s":1,"c":0,"m":0})")
            << false;
        QTest::newRow("negative size") << QByteArray(R"({"h":"%1","p":"a.edf","s":-5,"c":0,"m":0})")
                                       << false;
    }
    void rejectsIncompleteEntries()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        // The rows use "%1" where a valid hash is wanted. Rows that bring their own hash, or none,
        // pass through unchanged.
        json.replace("%1", AbcMd5.toLatin1());
        const QVariantMap map = QJsonDocument::fromJson(json).object().toVariantMap();
        // A refused entry comes back as a null pointer, so callers must check the result before
        // using it.
        QCOMPARE(bool(SyncFileEntry::fromJson(map, false)), accepted);
    }

    void skipsABadChildButKeepsItsParentAndNoGrandchildren()
    {
        // The first child is complete and has a child of its own; the second has no hash. Entries
        // are read one level deep, so the first is kept without its child and the second is
        // dropped, while the record stays.
        const QByteArray json = QString(R"({"h":"%1","p":"a.edf","s":1,"c":0,"m":0,"i":[
            {"h":"%2","e":".log","s":1,"c":0,"m":0,"i":[{"h":"%3","e":"x","s":1,"c":0,"m":0}]},
            {"e":".raw.bdf","s":1,"c":0,"m":0}]})")
                                    .arg(Hash1, Hash2, Hash3)
                                    .toUtf8();
        const SyncEntryPtr entry =
            SyncFileEntry::fromJson(QJsonDocument::fromJson(json).object().toVariantMap(), false);
        QVERIFY(entry);
        QCOMPARE(entry->children.size(), 1);
        QVERIFY(entry->children.at(0)->children.isEmpty());
    }

    // A peer's file counts as held where its copy lands here: below "Shared" under the
    // path the peer gives it, with its content. Held elsewhere, it is copied there.
    void matchesAPeersFilesByPathAndContent_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("hash");
        // The computer a copy of the peer's came from; empty: the peer's own file.
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("held");
        // The peer's "day/a.edf" is looked for here as "Shared/day/a.edf", and the hash there
        // agrees.
        QTest::newRow("its copy here") << "day/a.edf" << Hash1 << "" << true;
        // It would land at "Shared/day 2/a.edf", where nothing lies. The same content in another
        // folder does not count.
        QTest::newRow("the content here under another name") << "day 2/a.edf" << Hash1 << ""
                                                             << false;
        QTest::newRow("another content under the name") << "day/a.edf" << Hash2 << "" << false;
        // The content agrees, but "mine.edf" lies outside Shared, so it is not the peer's copy.
        QTest::newRow("this computer's own file under the name") << "mine.edf" << Hash3 << ""
                                                                 << false;
        // The peer's path already begins with "Shared/". For a third computer's file this is not
        // put in front once more, so it is looked for at "Shared/x/y.edf".
        QTest::newRow("its copy of a third computer's, here from it")
            << "Shared/x/y.edf" << Hash3 << "gamma" << true;
        // A copy of a copy has gained the prefix twice; both are taken off before the place here
        // is worked out.
        QTest::newRow("its copy of a copy of a third computer's, here from it")
            << "Shared/Shared/x/y.edf" << Hash3 << "gamma" << true;
        // The record was moved at its source: its copy here lies at the old path, and the
        // moved one comes to its own place.
        QTest::newRow("its copy of a third computer's file moved there")
            << "Shared/moved/y.edf" << Hash3 << "gamma" << false;
        // Path and content agree with the copy here, but that one came from gamma, so the origin
        // alone decides.
        QTest::newRow("its copy of a fourth computer's") << "Shared/x/y.edf" << Hash3 << "delta"
                                                         << false;
    }

    void matchesAPeersFilesByPathAndContent()
    {
        QFETCH(QString, path);
        QFETCH(QString, hash);
        QFETCH(QString, origin);
        QFETCH(bool, held);
        const SyncProject project = SyncSide::Projects(side->root()).first();
        SyncEntryPtr copy = remote(Hash1, "Shared/day/a.edf");
        copy->origin = {"id-alpha", "alpha"};
        // The companion carries the same origin as its record and, like those in an index, an
        // extension instead of a path.
        SyncEntryPtr log = remote(Hash2, QString());
        log->extension = ".log";
        log->origin = copy->origin;
        copy->children << log;
        SyncEntryPtr mine = remote(Hash3, "mine.edf");
        mine->origin = {"id-beta", "beta"};
        SyncEntryPtr third = remote(Hash3, "Shared/x/y.edf");
        third->origin = {"id-gamma", "gamma"};
        const SyncEntryList local{copy, mine, third};

        SyncEntryPtr theirs = remote(hash, path);
        // An empty origin column stands for the peer's own file, which then carries the peer's own
        // identity, alpha's.
        theirs->origin = origin.isEmpty() ? SyncComputer{"id-alpha", "alpha"}
                                          : SyncComputer{"id-" + origin, origin};
        // Its log beside it is held only beside the copy here.
        SyncEntryPtr theirLog = remote(Hash2, QString());
        theirLog->extension = ".log";
        theirLog->origin = theirs->origin;
        theirs->children << theirLog;
        // The flags are set in the peer's entries themselves; the returned list names the records
        // of which something still has to be fetched.
        const SyncEntryList missing = SyncFileIndex::compareProjectFiles(project, {theirs}, local);
        QCOMPARE(bool(theirs->synced), held);
        // Each file gets its own flag. In the row with another content under the name, the record
        // is not held, yet its log is, because the log here has the same hash.
        QCOMPARE(bool(theirLog->synced), path == "day/a.edf");
        // One unheld file is enough to return the record. In gamma's rows the record is held but
        // its log is not, so the list has one entry; it is still one when both are lacking.
        QCOMPARE(missing.size(), held && path == "day/a.edf" ? 0 : 1);
    }

    void comparesOnlyProjectsBothHave()
    {
        const QList<SyncProject> projects = SyncSide::Projects(side->root());
        SyncEntryPtr record = remote(Hash1);
        SyncEntryPtr elsewhere = remote(Hash3);
        const SyncStructure remoteIndex{{"Sorvika", {record}}, {"Unknown", {elsewhere}}};
        // Where a copy of the peer's "r.edf" belongs, so the first comparison finds it.
        SyncEntryPtr copy = remote(Hash1, "Shared/r.edf");
        const SyncStructure localIndex{{"Sorvika", {copy}}};
        SyncFileIndex::compareStructures(projects, remoteIndex, localIndex);
        QVERIFY(record->synced);
        // A project this computer does not have keeps its flags.
        QVERIFY(elsewhere->synced);
        record->synced = false;
        // The same content now lies at "r.edf" itself, outside Shared. It is this computer's own
        // file and does not count as the copy.
        SyncFileIndex::compareStructures(projects, remoteIndex, {{"Sorvika", {remote(Hash1)}}});
        QVERIFY(!record->synced);
    }

    void findsEntriesAndTheirPathsByHash()
    {
        side->write("Sorvika", "r/dev.edf", "abc");
        const QString companion = side->write("Sorvika", "r/dev.log", "log");
        const QString rotarod = side->write("Rotarod", "x/experiment.json", "{}");
        // Until the first rebuild has finished the model counts as building, so an index that is
        // not there yet can be told from an empty one.
        QVERIFY(side->model->isBuilding());
        side->model->rebuildIndex();
        QVERIFY(!side->model->isBuilding());
        QVERIFY(side->model->lastRebuild() > 0);

        const QString companionHash = SyncFileIndex::fileHash(companion, nullptr);
        QString project;
        // No project is named, so all are searched and the last argument receives the name of the
        // one that matched. The hash is a companion's, which shows that children are searched as
        // well.
        const SyncEntryPtr found = side->model->findEntryByHash(companionHash, QString(), &project);
        QVERIFY(found);
        QCOMPARE(project, QString("Sorvika"));
        // Derived from the parent: "r/dev.edf" without ".edf", then the companion's ".log".
        QCOMPARE(side->model->entryRelativePath(found, project), QString("r/dev.log"));
        QCOMPARE(side->model->entryFullPath(found, project), companion);

        const QString rotarodHash = SyncFileIndex::fileHash(rotarod, nullptr);
        // A named project limits the search, so a hash that exists only in Rotarod is not found
        // here. The null pointer shows that the name need not be asked for.
        QVERIFY(!side->model->findEntryByHash(rotarodHash, "Sorvika", nullptr));
        const SyncEntryPtr json = side->model->findEntryByHash(rotarodHash, "Rotarod", &project);
        QCOMPARE(side->model->entryFullPath(json, "Rotarod"), rotarod);
        // Project names are matched with their case; an unknown one gives an empty path.
        QCOMPARE(side->model->entryFullPath(json, "rotarod"), QString());
        QVERIFY(!side->model->findProject("sorvika"));
        // The names keep the order in which the projects are set up, while the index below is
        // keyed by name and comes out sorted.
        QCOMPARE(side->model->projectNames(), (QStringList{"Sorvika", "Rotarod"}));
        QCOMPARE(side->model->localFiles().keys(), (QStringList{"Rotarod", "Sorvika"}));
    }
};

TARVEX_TEST_MAIN(TestSyncIndex)
#include "tst_syncindex.moc"

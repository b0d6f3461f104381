#include "support/TestMain.h"

#include "support/ConsoleCapture.h"
#include "support/SyncFixture.h"

#include "sync/SyncCopyBook.h"
#include "sync/SyncLanding.h"
#include "sync/SyncDiskRoom.h"
#include "sync/SyncReplacedStore.h"

#include <QDir>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <filesystem>

namespace {
const QString Path = "Shared/r/a.edf";

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

SyncCopyRecord copyOf(const QString& hash, const SyncComputer& origin = {"id-alpha", "alpha"})
{
    SyncCopyRecord record;
    record.origin = origin;
    record.hash = hash;
    record.size = 5;
    record.modifiedMs = 1000;
    return record;
}
}

// The records of the copies below "Shared": where each came from and what it held when it
// came, kept over restarts and kills, and the names a copy changed here is kept under.
class TestSyncCopyBook : public QObject
{
    Q_OBJECT

private slots:
    void readsTheRecordsOfEarlierVersions()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("NetworkSyncOrigins.json");
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(R"({"Sorvika":{"Shared/r/a.edf":"alpha","Shared/r/b.edf":7}})");
        old.close();
        SyncCopyBook book(file);
        book.load({});
        const std::optional<SyncCopyRecord> record = book.record("Sorvika", Path);
        QVERIFY(record);
        QCOMPARE(record->origin, (SyncComputer{QString(), "alpha"}));
        QVERIFY(record->hash.isEmpty());
        QVERIFY(!book.record("Sorvika", "Shared/r/b.edf"));

        // The computer, heard of with its id, is known by it from then on; renamed, its
        // copies follow the name.
        book.knowComputer({"id-alpha", "alpha"});
        QCOMPARE(book.record("Sorvika", Path)->origin, (SyncComputer{"id-alpha", "alpha"}));
        book.knowComputer({"id-alpha", "alpha2"});
        QCOMPARE(book.record("Sorvika", Path)->origin, (SyncComputer{"id-alpha", "alpha2"}));
        QVERIFY(book.save());
        SyncCopyBook again(file);
        again.load({});
        QCOMPARE(again.record("Sorvika", Path)->origin, (SyncComputer{"id-alpha", "alpha2"}));
    }

    // Killed after the journal told of a landing and before the book was written whole.
    // A copy that is gone from the folder is forgotten; a conflict copy gone was removed by
    // the user, and is remembered as such, so that no computer brings its version back; a
    // file of this computer's own keeps its lineage when it goes. What was forgotten stays
    // forgotten after a restart, from the journal alone.
    void forgetsOnlyTheCopiesThatAreGone_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("conflict");
        QTest::addColumn<bool>("onDisk");
        // Still a copy, or a conflict copy, of this computer.
        QTest::addColumn<bool>("kept");
        // Its record is left.
        QTest::addColumn<bool>("remembered");
        QTest::newRow("a copy still there") << Path << false << true << true << true;
        QTest::newRow("a copy gone") << Path << false << false << false << false;
        QTest::newRow("a conflict copy gone") << "Shared/r/a (changed on beta).edf" << true
                                              << false << false << true;
        QTest::newRow("a conflict copy still there") << "Shared/r/a (changed on beta).edf"
                                                     << true << true << true << true;
        QTest::newRow("an own file gone") << "r/own.edf" << false << false << true << true;
    }
    void forgetsOnlyTheCopiesThatAreGone()
    {
        QFETCH(QString, path);
        QFETCH(bool, conflict);
        QFETCH(bool, onDisk);
        QFETCH(bool, kept);
        QFETCH(bool, remembered);
        QTemporaryDir dir;
        const QString folder = dir.filePath("Sorvika") + "/";
        const QString file = dir.filePath("NetworkSyncOrigins.json");
        // Another copy, there all along, and many lineages of this computer's own.
        const QString other = "Shared/r/other.edf";
        QVERIFY(QDir().mkpath(folder + "Shared/r"));
        writeFile(folder + other, "other");
        if (onDisk)
            writeFile(folder + path, "held");
        const auto check = [&](const SyncCopyBook& book) {
            const std::optional<SyncCopyRecord> record = book.record("Sorvika", path);
            QCOMPARE(bool(record), remembered);
            if (record)
                QCOMPARE(record->dismissed, !kept);
            QCOMPARE(book.conflictsOf("Sorvika", Path).contains(path), conflict && kept);
            QCOMPARE(book.conflictsOf("Sorvika", Path, true).contains(path),
                     conflict && remembered);
        };
        {
            SyncCopyBook book(file);
            book.load({});
            SyncCopyRecord record = copyOf("aa");
            if (conflict)
                record.conflictOf = Path;
            QVERIFY(book.set("Sorvika", path, record));
            QVERIFY(book.set("Sorvika", other, copyOf("bb")));
            for (int i = 0; i < 100; ++i)
                QVERIFY(book.set("Sorvika", QString("archive/%1.edf").arg(i), copyOf("cc")));
            QVERIFY(book.save());
            book.forgetMissing("Sorvika", folder);
            check(book);
        }
        SyncCopyBook again(file);
        QVERIFY(again.load({}));
        check(again);
        QVERIFY(again.record("Sorvika", other));
        QCOMPARE(again.size(), 102 - (remembered ? 0 : 1));
    }

    void aLandingAKillCutShortIsCheckedAgainstTheCopy_data()
    {
        QTest::addColumn<QString>("lying");
        QTest::addColumn<QString>("kept");
        QTest::newRow("the copy took its place") << "new" << "new";
        QTest::newRow("the copy did not") << "old" << "old";
        QTest::newRow("nothing there") << "" << "old";
    }

    void aLandingAKillCutShortIsCheckedAgainstTheCopy()
    {
        QFETCH(QString, lying);
        QFETCH(QString, kept);
        const QString before = SyncStubPeer::md5("old");
        const QString after = SyncStubPeer::md5("new");
        QTemporaryDir dir;
        const QString file = dir.filePath("NetworkSyncOrigins.json");
        {
            SyncCopyBook book(file);
            book.load({});
            QVERIFY(book.set("Sorvika", Path, copyOf(before)));
            QVERIFY(book.save());
            QVERIFY(book.landing("Sorvika", Path, copyOf(after)));
            QCOMPARE(book.record("Sorvika", Path)->hash, after);
        }
        SyncCopyBook book(file);
        QStringList asked;
        book.load([&](const QString& project, const QString& path) {
            asked << project + "/" + path;
            return lying.isEmpty() ? QString() : SyncStubPeer::md5(lying.toUtf8());
        });
        QCOMPARE(asked, QStringList{"Sorvika/" + Path});
        QCOMPARE(book.record("Sorvika", Path)->hash, SyncStubPeer::md5(kept.toUtf8()));
        // Written whole, the journal ends; nothing is asked at the next start.
        QVERIFY(book.save());
        asked.clear();
        SyncCopyBook later(file);
        later.load([&](const QString&, const QString&) {
            asked << "asked";
            return QString();
        });
        QCOMPARE(asked, QStringList());
        QCOMPARE(later.record("Sorvika", Path)->hash, SyncStubPeer::md5(kept.toUtf8()));
    }

    // Landings in a row since the book was last written whole, the journal telling each;
    // the last one cut short by a kill: the copy is known by the landing before it, which
    // took place, not by the record before them all.
    void aKillAfterLandingsInARowLeavesTheLastThatTookPlace()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("NetworkSyncOrigins.json");
        const QStringList versions{"first", "second", "third"};
        {
            SyncCopyBook book(file);
            book.load({});
            QVERIFY(book.set("Sorvika", Path, copyOf(SyncStubPeer::md5("first"))));
            QVERIFY(book.save());
            QVERIFY(book.landing("Sorvika", Path, copyOf(SyncStubPeer::md5("second"))));
            QVERIFY(book.landing("Sorvika", Path, copyOf(SyncStubPeer::md5("third"))));
        }
        // The second took its place; the third did not.
        SyncCopyBook book(file);
        QVERIFY(book.load([](const QString&, const QString&) {
            return SyncStubPeer::md5("second");
        }));
        QCOMPARE(book.record("Sorvika", Path)->hash, SyncStubPeer::md5("second"));
    }

    // A disk that refuses the book's writes is told on the console once, not for each file
    // of every pass, and told again when it refuses after writing again.
    void aBookThatCannotBeWrittenIsToldOnceUntilItIsWrittenAgain()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("NetworkSyncOrigins.json");
        const QString journal = dir.filePath("NetworkSyncOrigins.journal");
        SyncCopyBook book(file);
        book.load({});
        // A folder where the journal goes refuses its writes, whoever runs the test.
        QVERIFY(QDir().mkpath(journal));
        const ConsoleCapture console;
        for (int i = 0; i < 40; ++i) {
            const QString path = QString("Shared/r/%1.edf").arg(i);
            QVERIFY(!book.set("Sorvika", path, copyOf(SyncStubPeer::md5(path.toUtf8()))));
        }
        QCOMPARE(console.count("cannot write"), 1);
        QVERIFY(QDir(journal).removeRecursively());
        QVERIFY(book.set("Sorvika", Path, copyOf(SyncStubPeer::md5("first"))));
        QVERIFY(QFile::remove(journal));
        QVERIFY(QDir().mkpath(journal));
        for (int i = 0; i < 40; ++i)
            QVERIFY(!book.forget("Sorvika", Path));
        QCOMPARE(console.count("cannot write"), 2);
        // The book written whole fails alike, at every save.
        QVERIFY(QDir().mkpath(file));
        for (int i = 0; i < 10; ++i)
            QVERIFY(!book.save());
        QCOMPARE(console.count("cannot write"), 2);
    }

    // A record of copies that cannot be read is not taken for an empty one, nor written
    // over; one of any size is read whole.
    void aRecordOfCopiesIsReadWholeOrNotAtAll()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("NetworkSyncOrigins.json");
        QFile broken(file);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(R"({"Sorvika":{"Shared/r/a.edf":{"o":"alpha")");
        broken.close();
        {
            SyncCopyBook book(file);
            QVERIFY(!book.load({}));
            QVERIFY2(book.error().contains("NetworkSyncOrigins.json"), qPrintable(book.error()));
            QVERIFY(!book.record("Sorvika", Path));
            QVERIFY(!book.save());
        }
        QCOMPARE(fileContent(file), QByteArray(R"({"Sorvika":{"Shared/r/a.edf":{"o":"alpha")"));

        // Past any cap of tens of megabytes.
        QByteArray text = "{\"Sorvika\":{";
        const int count = 150000;
        const QByteArray earlier = SyncStubPeer::md5("earlier").toLatin1();
        for (int i = 0; i < count; ++i) {
            text += (i ? "," : "") + QByteArray("\"r/") + QByteArray::number(i)
                    + ".edf\":{\"o\":\"alpha\",\"oi\":\"id-alpha-0123456789abcdef0123456789\","
                      "\"h\":\"" + SyncStubPeer::md5(QByteArray::number(i)).toLatin1()
                    + "\",\"s\":5,\"m\":1000,\"v\":{\"id-alpha-0123456789abcdef0123456789\":3},"
                      "\"e\":[\"" + earlier + "\",\"" + earlier + "\",\"" + earlier + "\",\""
                    + earlier + "\",\"" + earlier + "\",\"" + earlier + "\",\"" + earlier + "\",\""
                    + earlier + "\"]}";
        }
        text += "}}";
        QVERIFY(text.size() > (qint64(64) << 20));
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write(text);
        broken.close();
        SyncCopyBook book(file);
        QVERIFY(book.load({}));
        QCOMPARE(book.size(), count);
        QCOMPARE(book.record("Sorvika", "r/149999.edf")->hash,
                 SyncStubPeer::md5(QByteArray::number(149999)));
        // Written whole as this version writes it, and read again.
        QVERIFY(book.set("Sorvika", Path, copyOf(SyncStubPeer::md5("x"))));
        QVERIFY(book.save());
        QVERIFY(QFileInfo(file).size() > (qint64(64) << 20));
        SyncCopyBook again(file);
        QVERIFY(again.load({}));
        QCOMPARE(again.size(), count + 1);
        QCOMPARE(again.record("Sorvika", "r/149999.edf")->version.counts,
                 book.record("Sorvika", "r/149999.edf")->version.counts);
        QCOMPARE(again.record("Sorvika", Path)->hash, SyncStubPeer::md5("x"));

        // A line damaged in the middle of it.
        QByteArray lines = fileContent(file);
        const qsizetype middle = lines.indexOf('\n', lines.size() / 2) + 1;
        lines.replace(middle, 10, "##########");
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write(lines);
        broken.close();
        SyncCopyBook damaged(file);
        QVERIFY(!damaged.load({}));
        QVERIFY2(damaged.error().contains("cannot be read"), qPrintable(damaged.error()));
        QCOMPARE(damaged.size(), 0);
    }

    // The store's cleaning removes replaced versions past their time and nothing else: not
    // the copy a version was linked from, not a folder it did not make, not what a link
    // in place of the store leads to.
    void cleaningTheStoreRemovesOnlyOldReplacements()
    {
        QTemporaryDir dir;
        const QList<SyncProject> projects = SyncSide::Projects(dir.path());
        const auto write = [](const QString& path, const QByteArray& bytes) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        const auto systemPath = [](const QString& path) {
            return std::filesystem::path(QFile::encodeName(path).toStdString());
        };
        // A replacement's folder is named by its time.
        const auto daysAgo = [](int days) {
            return QDateTime::currentDateTime().addDays(-days).toString(
                "yyyy-MM-dd hh-mm-ss.zzz");
        };
        const QString shared = projects.at(0).sharedFolder();
        const QString store = shared + SyncProject::ReplacedFolderName + "/";
        const QString old = store + daysAgo(10) + "/";
        QVERIFY(write(shared + "r/a.edf", "the live copy"));
        // As a replacement that failed after its version was kept leaves it.
        QDir().mkpath(old + "r");
        std::error_code error;
        std::filesystem::create_hard_link(systemPath(shared + "r/a.edf"),
                                          systemPath(old + "r/a.edf"), error);
        QVERIFY(!error);
        const QString recent = daysAgo(1) + "/r/b.edf";
        QVERIFY(write(store + recent, "replaced yesterday"));
        QVERIFY(write(store + "notes/r/c.edf", "not made by the store"));
        const std::filesystem::path notes = systemPath(store + "notes");
        std::filesystem::last_write_time(
            notes, std::filesystem::last_write_time(notes) - std::chrono::hours(24 * 60));
        // The other project's store is a link to records of the user's.
        const QString records = dir.path() + "/records/";
        const QString record = daysAgo(10) + "/run/experiment.json";
        QVERIFY(write(records + record, "a record"));
        QDir().mkpath(projects.at(1).sharedFolder());
        QVERIFY(QFile::link(records, projects.at(1).sharedFolder()
                                         + SyncProject::ReplacedFolderName));

        SyncLanding::cleanReplaced(projects, qint64(7) * 24 * 3600 * 1000, nowMs());
        QCOMPARE(filesBelow(store), (QStringList{recent, "notes/r/c.edf"}));
        QCOMPARE(fileContent(shared + "r/a.edf"), QByteArray("the live copy"));
        QCOMPARE(filesBelow(records), QStringList{record});
    }

    // A version kept aside ages by the time that passed on this computer since it was
    // kept, whatever the wall clock says then or at the next start; past its time, it goes.
    void theStoreAgesByTheTimeItKeptEachVersion_data()
    {
        QTest::addColumn<qint64>("clockMovedMs");
        const qint64 years = qint64(26) * 365 * 24 * 3600 * 1000;
        QTest::newRow("the clock set right after standing at 2000") << years;
        QTest::newRow("the clock set back by years") << -years;
        QTest::newRow("the clock set an hour ahead") << qint64(3600) * 1000;
        QTest::newRow("the clock left alone") << qint64(0);
    }

    void theStoreAgesByTheTimeItKeptEachVersion()
    {
        QFETCH(qint64, clockMovedMs);
        QTemporaryDir dir;
        const QList<SyncProject> projects = SyncSide::Projects(dir.path());
        const QString shared = projects.at(0).sharedFolder();
        QDir().mkpath(shared + "r");
        for (const char* name : {"a.edf", "b.edf"}) {
            QFile file(shared + "r/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("a version");
        }
        const QString ages = dir.filePath("NetworkSyncReplaced.json");
        const qint64 day = qint64(24) * 3600 * 1000;
        const SyncReplacedStore::Limits limits{day, qint64(1) << 40};
        {
            SyncReplacedStore store(projects, ages, limits);
            QVERIFY(!store.keep(projects.at(0), "r/a.edf").isEmpty());
            QVERIFY(!store.keep(projects.at(0), "r/b.edf").isEmpty());
            QCOMPARE(store.versions(), 2);
            store.clean(nowMs() + clockMovedMs);
            QCOMPARE(store.versions(), 2);
            QCOMPARE(store.bytes(), qint64(2 * 9));
        }
        // Started again, the clock where it went.
        SyncReplacedStore again(projects, ages, limits);
        again.clean(nowMs() + clockMovedMs);
        QCOMPARE(again.versions(), 2);
        const QString store = shared + SyncProject::ReplacedFolderName + "/";
        QCOMPARE(filesBelow(store).size(), 2);

        // A store that keeps versions no time at all lets them go.
        SyncReplacedStore brief(projects, ages, {0, limits.maxBytes});
        brief.clean(nowMs() + clockMovedMs);
        QCOMPARE(brief.versions(), 0);
        QCOMPARE(filesBelow(store), QStringList());
        QCOMPARE(fileContent(shared + "r/a.edf"), QByteArray("a version"));
    }

    // Ages that cannot be saved are told on the console once, not at each version kept:
    // every file a pass replaces keeps one.
    void agesThatCannotBeSavedAreToldOnce()
    {
        QTemporaryDir dir;
        const QList<SyncProject> projects = SyncSide::Projects(dir.path());
        const QString shared = projects.at(0).sharedFolder();
        QDir().mkpath(shared + "r");
        // A folder where the ages go refuses their writes, whoever runs the test.
        const QString ages = dir.filePath("NetworkSyncReplaced.json");
        QVERIFY(QDir().mkpath(ages));
        SyncReplacedStore store(projects, ages, {qint64(1) << 40, qint64(1) << 40});
        const ConsoleCapture console;
        for (int n = 0; n < 20; ++n) {
            const QString name = QString("r/v%1.edf").arg(n);
            writeFile(shared + name, "a version");
            QVERIFY(!store.keep(projects.at(0), name).isEmpty());
        }
        store.clean(nowMs());
        QCOMPARE(store.versions(), 20);
        QCOMPARE(console.count("cannot write"), 1);
    }

    // The store holds no more than its bound, the oldest going first; it gives way before
    // a file is refused for want of room; emptied, it holds nothing of what was counted.
    void theStoreIsBoundedAndGivesWay()
    {
        QTemporaryDir dir;
        const QList<SyncProject> projects = SyncSide::Projects(dir.path());
        const QString shared = projects.at(0).sharedFolder();
        QDir().mkpath(shared + "r");
        const QString ages = dir.filePath("NetworkSyncReplaced.json");
        SyncReplacedStore store(projects, ages, {qint64(1) << 40, 2500});
        QStringList kept;
        for (int n = 0; n < 5; ++n) {
            // Each version a file of its own, as a replacement leaves it.
            const QString name = QString("r/v%1.edf").arg(n);
            QFile file(shared + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(1000, char('a' + n)));
            file.close();
            kept << store.keep(projects.at(0), name);
            QVERIFY(!kept.last().isEmpty());
            store.clean(nowMs());
            QVERIFY(store.bytes() <= 2500);
        }
        QCOMPARE(store.versions(), 2);
        // The newest two.
        QVERIFY(QFileInfo::exists(kept.at(4)) && QFileInfo::exists(kept.at(3)));
        QVERIFY(!QFileInfo::exists(kept.at(2)));

        // More room than any disk has: every version kept gives way, and the answer is no.
        const qint64 free = QStorageInfo(shared).bytesAvailable();
        QVERIFY(!store.makeRoom(shared, free + (qint64(1) << 50), nowMs(), SyncDiskRoom(0)));
        QCOMPARE(store.versions(), 0);
        QCOMPARE(filesBelow(shared + SyncProject::ReplacedFolderName), QStringList());

        // A record and its companion kept as one version, in one folder.
        QString folder;
        QVERIFY(!store.keep(projects.at(0), "r/v0.edf", -1, &folder).isEmpty());
        QVERIFY(!folder.isEmpty());
        QVERIFY(!store.keep(projects.at(0), "r/v1.edf", -1, &folder).isEmpty());
        QCOMPARE(store.versions(), 1);
        QCOMPARE(store.bytes(), qint64(2000));
        // Emptied, it removes what was counted; a version kept since stays.
        const QList<SyncReplacedStore::Held> counted = store.held();
        const QString later = store.keep(projects.at(0), "r/v2.edf");
        QVERIFY(!later.isEmpty());
        store.empty(nowMs(), counted);
        QCOMPARE(store.versions(), 1);
        QCOMPARE(store.bytes(), qint64(1000));
        QCOMPARE(filesBelow(shared + SyncProject::ReplacedFolderName),
                 QStringList{QDir(shared + SyncProject::ReplacedFolderName).relativeFilePath(later)});
        store.empty(nowMs(), store.held());
        QCOMPARE(store.versions(), 0);
        QCOMPARE(store.bytes(), qint64(0));
        QCOMPARE(filesBelow(shared + SyncProject::ReplacedFolderName), QStringList());
    }

    void namesAVersionChangedHereAfterWhatItIs_data()
    {
        QTest::addColumn<int>("project");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("computer");
        QTest::addColumn<QString>("kept");
        const QString mark = " (changed on beta 2024-05-06 10-11-12)";
        QTest::newRow("a record") << 0 << "r/belt-01.edf" << "beta"
                                  << "r/belt-01" + mark + ".edf";
        QTest::newRow("its experiment file") << 0 << "r/belt-01.edf.settings" << "beta"
                                             << "r/belt-01" + mark + ".edf.settings";
        QTest::newRow("its raw file") << 0 << "r/belt-01.raw.bdf" << "beta"
                                      << "r/belt-01" + mark + ".raw.bdf";
        QTest::newRow("a record named by file name") << 1 << "run/experiment.json" << "beta"
                                                     << "run" + mark + "/experiment.json";
        QTest::newRow("its companion") << 1 << "run/status.log" << "beta"
                                       << "run" + mark + "/status.log";
        QTest::newRow("a name no file may hold") << 0 << "belt.log" << "be/ta?"
                                                 << "belt (changed on be_ta_ 2024-05-06 "
                                                    "10-11-12).log";
    }

    void namesAVersionChangedHereAfterWhatItIs()
    {
        QFETCH(int, project);
        QFETCH(QString, path);
        QFETCH(QString, computer);
        QFETCH(QString, kept);
        const QList<SyncProject> projects = SyncSide::Projects("/labs");
        // Written in UTC, so that every computer gives a version one name.
        const qint64 when = QDateTime(QDate(2024, 5, 6), QTime(10, 11, 12), Qt::UTC)
                                .toMSecsSinceEpoch();
        QCOMPARE(SyncLanding::conflictPath(projects.at(project), path, computer, when), kept);
    }
};

TARVEX_TEST_MAIN(TestSyncCopyBook)
#include "tst_synccopybook.moc"

/*
 * Exercises ZipWriter and ZipReader by writing real archives to disk and reading them back from
 * memory. Writers sit in their own blocks, so the file is examined only after the writer is
 * destroyed, whether or not close() was called. The tests share one temporary folder but use
 * different file names in it, so they do not depend on running order. One archive is also handed
 * to Python's zipfile, so that an error made alike by writer and reader still shows.
 */
#include "core/files/ZipArchive.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so callers check
// existence separately where it matters.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every byte value, so that no text conversion can go unnoticed.
QByteArray binary(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Since 7 is odd, each run of 256 bytes holds all 256 values, and i / 256 shifts every run by
    // one: byte 0 is 0, byte 256 is 1793 & 0xFF = 1.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 256) & 0xFF);
    return bytes;
}

} // namespace

class TestZipArchive : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void writtenArchiveReadsBackHereAndInPython();
    void failedArchiveLeavesTheOlderOneAndNoPartialFile();
    void readerRefusesDamageAndCapsEntries();
    void readerTellsLinksAndFolders();
};

void TestZipArchive::writtenArchiveReadsBackHereAndInPython()
{
    const QString source = dir.filePath("signal.edf");
    const QByteArray big = binary(700 * 1024);
    QVERIFY(writeFile(source, big));
    const QString path = dir.filePath("record.zip");
    {
        ZipWriter zip(path);
        QVERIFY(zip.isOpen());
        QVERIFY(zip.addFile("2026.12.12-10.00.00/signal.edf", source));
        QVERIFY(zip.addData("2026.12.12-10.00.00/Опыт №1.log", "строка\n"));
        QVERIFY(zip.addData("empty.txt", QByteArray()));
        QVERIFY(zip.close());
    }
    // The ".part" name must be gone once close() has succeeded.
    QVERIFY(!QFile::exists(path + ".part"));

    ZipReader reader(readFile(path));
    QVERIFY(reader.isOpen());
    QMap<QString, QByteArray> read;
    for (bool more = reader.first(); more; more = reader.next()) {
        QByteArray bytes;
        // The limit of 1048576 bytes is above the 716800 of the largest entry, so nothing is cut
        // here.
        QVERIFY(reader.readCurrent(&bytes, 1 << 20));
        read.insert(reader.current().name, bytes);
    }
    // next() returning false ends the loop at the last entry and on a failure alike; only
    // hasError() tells them apart.
    QVERIFY(!reader.hasError());
    // QMap sorts its keys, so this checks the set of names and not the order in the archive.
    QCOMPARE(read.keys(), QStringList({"2026.12.12-10.00.00/signal.edf",
                                       "2026.12.12-10.00.00/Опыт №1.log", "empty.txt"}));
    QCOMPARE(read.value("2026.12.12-10.00.00/signal.edf"), big);
    QCOMPARE(read.value("2026.12.12-10.00.00/Опыт №1.log"), QByteArray("строка\n"));

    // Another reader sees the same names (UTF-8 flag) and checksums.
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c", "import sys, zipfile\n"
                        "z = zipfile.ZipFile(sys.argv[1])\n"
                        "assert z.testzip() is None\n"
                        "print('|'.join(i.filename + ':' + str(i.file_size) for i in z.infolist()))",
                  path});
    QVERIFY(python.waitForFinished(TestWaitGuardMs));
    QCOMPARE(python.exitCode(), 0);
    // infolist() keeps the archive's order. The sizes are in bytes: 700 * 1024 = 716800, and six
    // Cyrillic letters of two bytes plus a newline make 13.
    QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
             QString("2026.12.12-10.00.00/signal.edf:716800|"
                     "2026.12.12-10.00.00/Опыт №1.log:13|empty.txt:0"));
}

void TestZipArchive::failedArchiveLeavesTheOlderOneAndNoPartialFile()
{
    const QString path = dir.filePath("kept.zip");
    {
        ZipWriter zip(path);
        QVERIFY(zip.addData("a.txt", "first"));
        QVERIFY(zip.close());
    }
    const QByteArray older = readFile(path);
    {
        ZipWriter zip(path);
        QVERIFY(zip.addData("b.txt", "second"));
        // One failed entry spoils the whole archive: b.txt went in, yet close() must fail and the
        // earlier file must stay byte for byte.
        QVERIFY(!zip.addFile("c.txt", dir.filePath("no such file")));
        QVERIFY(zip.errorString().contains("no such file"));
        QVERIFY(!zip.close());
    }
    QCOMPARE(readFile(path), older);
    QVERIFY(!QFile::exists(path + ".part"));

    // An archive abandoned without close() leaves nothing behind either.
    const QString abandoned = dir.filePath("abandoned.zip");
    {
        ZipWriter zip(abandoned);
        QVERIFY(zip.addData("a.txt", "x"));
    }
    QVERIFY(!QFile::exists(abandoned));
    QVERIFY(!QFile::exists(abandoned + ".part"));

    ZipWriter nowhere(dir.filePath("missing folder/x.zip"));
    QVERIFY(!nowhere.isOpen());
    QVERIFY(!nowhere.addData("a.txt", "x"));
    QVERIFY(!nowhere.close());
}

void TestZipArchive::readerRefusesDamageAndCapsEntries()
{
    QVERIFY(!ZipReader(QByteArray()).isOpen());
    // The text starts with the signature of a local file header, so the signature alone must not
    // be enough to open.
    QVERIFY(!ZipReader("PK\x03\x04 but not really").isOpen());

    const QString path = dir.filePath("damaged.zip");
    const QByteArray payload = binary(2 * 1024 * 1024);
    {
        ZipWriter zip(path);
        QVERIFY(zip.addData("image.bin", payload));
        QVERIFY(zip.close());
    }
    QByteArray archive = readFile(path);

    ZipReader capped(archive);
    QVERIFY(capped.first());
    QCOMPARE(capped.current().size, qint64(payload.size()));
    QByteArray bytes;
    // More than the limit is noticed without inflating the whole entry.
    QVERIFY(capped.readCurrent(&bytes, 1000));
    QVERIFY(bytes.size() > 1000);
    QVERIFY(bytes.size() < payload.size());

    // A flipped byte in the compressed data fails the entry, not the process.
    const qsizetype inData = archive.indexOf("image.bin") + 40;
    archive[inData] = char(archive[inData] ^ 0x5A);
    ZipReader flipped(archive);
    QVERIFY(flipped.first());
    // The limit is half the payload, so the damage must be reported as a failure and not hidden
    // behind a capped read.
    QVERIFY(!flipped.readCurrent(&bytes, 1 << 20));
}

void TestZipArchive::readerTellsLinksAndFolders()
{
    const QString path = dir.filePath("kinds.zip");
    {
        ZipWriter zip(path);
        // The modes are Unix ones in octal: 0120000 marks a symbolic link, 040000 a folder and
        // 0100000 a regular file. For a link the data is its target.
        QVERIFY(zip.addData("link.bin", "/etc/passwd", 0120777));
        QVERIFY(zip.addData("folder/", QByteArray(), 040755));
        QVERIFY(zip.addData("plain.bin", "x", 0100644));
        QVERIFY(zip.close());
    }
    ZipReader reader(readFile(path));
    QList<std::tuple<QString, bool, bool>> kinds;
    for (bool more = reader.first(); more; more = reader.next()) {
        const ZipReader::Entry e = reader.current();
        kinds.append({e.name, e.isSymbolicLink, e.isDirectory});
    }
    QCOMPARE(kinds, (QList<std::tuple<QString, bool, bool>>{{"link.bin", true, false},
                                                            {"folder/", false, true},
                                                            {"plain.bin", false, false}}));
}

TARVEX_TEST_MAIN(TestZipArchive)
#include "tst_ziparchive.moc"

/*
 * Checks the record files the tracker writes, byte by byte and through the classes that write
 * them. Most tests write records with TrackRecordFile, then look at the same file through
 * TrackFileReader or through a second TrackRecordFile opened on it, so that writing and reading
 * are not judged only by each other. Other tests build or damage the bytes by hand to see what the
 * index, the reads and the payload walk make of them. A last test does a round trip of
 * QuendorExperiment. The tests share one temporary directory but use file names of their own, so
 * none depends on another having run.
 */
#include "tracking/files/BlobFrameRecord.h"
#include "tracking/files/QuendorExperiment.h"
#include "tracking/files/TrackPointRecord.h"
#include "tracking/files/TrackRecordFile.h"
#include "support/TestMain.h"
#include "support/TrackFileReader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>

namespace {

// The rectangle is 7 by 5 pixels with the point in its middle: (120, 30) gives a corner at (117,
// 28). Tests that compare rectangles rely on these offsets.
TrackPointRecord pointRecord(qint64 time, int x, int y, int zone)
{
    TrackPointRecord record;
    record.timeMs = time;
    record.found = true;
    record.x = x;
    record.y = y;
    record.zone = zone;
    record.setRect(QRect(x - 3, y - 2, 7, 5));
    return record;
}

// A file that can't be opened gives an empty array, the same as an empty file, so callers compare
// with content they know.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content. QVERIFY returns from the function it stands in, which is why this
// helper returns nothing.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file of five point records, keys 1 to 5.
QByteArray fivePoints(const QString& path)
{
    TrackRecordFile file(path, false);
    for (uint key = 1; key <= 5; ++key)
        file.write(key, pointRecord(1000 * key, int(key), int(key) * 2, int(key) % 4), true);
    // Closed before the bytes are read back, so the array is the finished file: a 16-byte header
    // and five chunks of 45 bytes, 241 in all.
    file.close();
    return fileBytes(path);
}

}

// Qt Test runs the private slots, and a slot with a twin ending in _data once for each row the
// twin adds. Rows of one test write to the same file name, so each row has to begin its file anew.
class TestTrackFiles : public QObject
{
    Q_OBJECT
private slots:
    // Runs before the tests; if it fails, Qt Test skips them, so none has to check the directory
    // itself.
    void initTestCase() { QVERIFY(dir.isValid()); }
    void pointRecordsFollowTheLayout();
    void frameRecordsFollowTheLayout();
    void rewritesStayInPlaceOrMoveToTheEnd();
    void headerOnlyFileIsEmptyAndWhole();
    void indexHoldsTheLastChunkOfEveryKey_data();
    void indexHoldsTheLastChunkOfEveryKey();
    void headerTextLineIsRead();
    void writesRefuseWhatTheyMayNot();
    void everyWriteReachesTheSystemAtOnce();
    void damagedFilesOfferWhatIsWhole_data();
    void damagedFilesOfferWhatIsWhole();
    void walkHandsOnWhatReadsGive_data();
    void walkHandsOnWhatReadsGive();
    void walkFollowsWritesAfterOpening_data();
    void walkFollowsWritesAfterOpening();
    void experimentKeepsItsNineValues();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Lives as long as the test object and removes the files with it.
    QTemporaryDir dir;
};

// Pins the point record layout as an independent reader sees it: header fields, chunk heads and
// the 37-byte payload. A change of size or order here would make files already written unreadable.
void TestTrackFiles::pointRecordsFollowTheLayout()
{
    const QString name = path("layout.pnts");
    TrackRecordFile file(name, false);
    QVERIFY(file.isWritable());
    QCOMPARE(file.maxKey(), 0u);
    TrackPointRecord first = pointRecord(1700000000123, 0, 0, -1);
    first.setRect(QRect(0, 0, 640, 480));
    // Taking maxKey() + 1 is how a record is appended: an empty file reports 0, so the first key
    // is 1.
    QVERIFY(file.write(file.maxKey() + 1, first, true));
    QVERIFY(file.write(file.maxKey() + 1, pointRecord(1700000000456, 120, 30, 1), true));
    QCOMPARE(file.count(), 2u);
    QCOMPARE(file.maxKey(), 2u);

    const TrackFileReader::File read = TrackFileReader::read(name);
    QVERIFY(read.ok);
    // The length is given because the signature begins with zero bytes, which would end a plain C
    // string at once.
    QCOMPARE(read.signature, QByteArray("\x00\x00\x01\x01", 4));
    QCOMPARE(read.count, 2u);
    QCOMPARE(read.textOffset, -1);
    QCOMPARE(read.reserved, 0);
    QCOMPARE(read.chunks.size(), 2);
    QCOMPARE(read.chunks[0].offset, 16);
    QCOMPARE(read.chunks[0].key, 1);
    // A chunk's end is an absolute file offset, not a length: 16 for the header, 8 for the chunk
    // head and 37 for the payload make 61, which is where the second chunk starts.
    QCOMPARE(read.chunks[0].end, 16u + 8 + 37);
    QCOMPARE(read.chunks[1].key, 2);
    QCOMPARE(read.chunks[1].payload.size(), 37);
    TrackFileReader::Point p;
    QVERIFY(TrackFileReader::point(read.chunks[1].payload, p));
    QCOMPARE(p.timeMs, 1700000000456);
    QVERIFY(p.found);
    QCOMPARE(QPoint(p.x, p.y), QPoint(120, 30));
    QCOMPARE(p.rect(), QRect(117, 28, 7, 5));
    QCOMPARE(p.zone, 1);
    QVERIFY(TrackFileReader::point(read.chunks[0].payload, p));
    QCOMPARE(p.rect(), QRect(0, 0, 640, 480));
    QCOMPARE(p.zone, -1);

    TrackPointRecord back;
    QVERIFY(file.read(2, back));
    QCOMPARE(back.point(), QPoint(120, 30));
    QCOMPARE(back.rect(), QRect(117, 28, 7, 5));
    QCOMPARE(back.zone, 1);
    // A key that was never written makes the read fail instead of giving an empty record.
    QVERIFY(!file.read(3, back));
}

// Covers three shapes of a frame record: an invalid one, a valid one without a picture and one
// with a picture. The first takes a single zero byte, so its other fields are not stored at all.
void TestTrackFiles::frameRecordsFollowTheLayout()
{
    const QString name = path("layout.track");
    TrackRecordFile file(name, true);
    BlobFrameRecord invalid;
    BlobFrameRecord bare;
    bare.valid = true;
    bare.timeMs = 42;
    bare.setPoint(QPoint(5, 6));
    bare.setRect(QRect(1, 2, 3, 4));
    bare.area = 77;
    // A null image has to leave png null and not just empty, because QDataStream writes a null
    // QByteArray as the length 0xFFFFFFFF. Those are the four FF bytes expected at the end of the
    // payload below.
    bare.setImage(QImage());
    QVERIFY(bare.png.isNull());
    BlobFrameRecord pictured = bare;
    // RGBA8888 keeps colour and alpha apart, not multiplied together, and PNG is lossless, so the
    // half transparent pixel can be compared exactly after the round trip.
    QImage overlay(8, 4, QImage::Format_RGBA8888);
    overlay.fill(QColor(0xCC, 0x33, 0x00, 128));
    pictured.setImage(overlay);
    QVERIFY(!pictured.png.isEmpty());
    QVERIFY(file.write(1, invalid, true));
    QVERIFY(file.write(2, bare, true));
    QVERIFY(file.write(3, pictured, true));

    const TrackFileReader::File read = TrackFileReader::read(name);
    QVERIFY(read.ok);
    QCOMPARE(read.chunks[0].payload, QByteArray(1, '\0'));
    TrackFileReader::Blob b;
    QVERIFY(TrackFileReader::blob(read.chunks[1].payload, b));
    QVERIFY(b.valid);
    QCOMPARE(b.timeMs, 42);
    QCOMPARE(b.point[0], 5);
    QCOMPARE(b.rect[3], 4);
    QCOMPARE(b.area, 77);
    QCOMPARE(b.auxValue, 0.0);
    QVERIFY(!b.auxFlag);
    QVERIFY(!b.hasPng);
    QCOMPARE(read.chunks[1].payload.right(4), QByteArray("\xFF\xFF\xFF\xFF", 4));
    QVERIFY(TrackFileReader::blob(read.chunks[2].payload, b));
    QVERIFY(b.hasPng);
    QCOMPARE(QImage::fromData(b.png, "PNG").pixelColor(3, 2), QColor(0xCC, 0x33, 0x00, 128));

    BlobFrameRecord back;
    QVERIFY(file.read(3, back));
    QCOMPARE(back.image().size(), QSize(8, 4));
    QCOMPARE(back.imageSize(), QSize(8, 4));
    BlobFrameRecord noPicture = back;
    // The PNG signature alone, without the header that holds the dimensions: the size must come
    // out invalid, as it does for no bytes at all.
    noPicture.png = QByteArray("\x89PNG\r\n\x1a\n", 8);
    QVERIFY(!noPicture.imageSize().isValid());
    noPicture.png.clear();
    QVERIFY(!noPicture.imageSize().isValid());
    QCOMPARE(back.rect(), QRect(1, 2, 3, 4));
    QVERIFY(!BlobFrameRecord::isPresent(back.auxPointA()));
    // Reads into a record still filled from key 3, so the invalid frame has to clear the valid
    // flag left there.
    QVERIFY(file.read(1, back));
    QVERIFY(!back.valid);

    // A head holds every field but the picture.
    BlobFrameHead head;
    QVERIFY(file.read(3, head));
    QVERIFY(head.record.valid);
    QCOMPARE(head.record.timeMs, 42);
    QCOMPARE(head.record.point(), QPoint(5, 6));
    QCOMPARE(head.record.rect(), QRect(1, 2, 3, 4));
    QCOMPARE(head.record.area, 77);
    QVERIFY(head.record.png.isNull());
}

// A rewrite reuses its chunk while the new payload fits; otherwise the old chunk is given up and a
// new one goes to the end. Either way the key counts once.
void TestTrackFiles::rewritesStayInPlaceOrMoveToTheEnd()
{
    const QString name = path("rewrite.track");
    TrackRecordFile file(name, false);
    BlobFrameRecord record;
    record.valid = true;
    record.area = 1;
    QVERIFY(file.write(1, record, true));
    QVERIFY(file.write(2, record, true));
    const qint64 first = file.chunkOffset(1);

    // The same size and smaller fit the chunk.
    record.area = 2;
    QVERIFY(file.write(1, record, true));
    // An invalid record needs one byte, far less than the chunk holds. The chunk keeps its old
    // end, as the comparison with the next chunk's offset shows; were the end drawn in, a reader
    // going from end to offset would land inside leftover bytes.
    QVERIFY(file.write(1, BlobFrameRecord(), true));
    QCOMPARE(file.chunkOffset(1), first);
    TrackFileReader::File read = TrackFileReader::read(name);
    QCOMPARE(read.chunks.size(), 2);
    QCOMPARE(read.chunks[0].end, read.chunks[1].offset);
    BlobFrameRecord back;
    QVERIFY(file.read(1, back));
    QVERIFY(!back.valid);

    // A larger record abandons the chunk and is appended; the count stays.
    QImage larger(16, 16, QImage::Format_RGBA8888);
    larger.fill(Qt::red);
    record.setImage(larger);
    QVERIFY(file.write(1, record, true));
    QCOMPARE(file.count(), 2u);
    read = TrackFileReader::read(name);
    // Two keys but three chunks now: the abandoned one, marked by key -1, then key 2, then the new
    // chunk of key 1.
    QCOMPARE(read.chunks.size(), 3);
    QCOMPARE(read.chunks[0].key, -1);
    QCOMPARE(read.chunks[2].key, 1);
    QCOMPARE(file.chunkOffset(1), read.chunks[2].offset);
    // The last argument permits replacing a key that exists. With false the write is refused, even
    // though this record would fit.
    QVERIFY(!file.write(1, record, false));
    file.close();

    TrackRecordFile reopened(name, true);
    QVERIFY(reopened.isConsistent());
    // Keys come back sorted although the chunk of key 2 now lies before that of key 1.
    QCOMPARE(reopened.keys(), QList<uint>({1, 2}));
    QVERIFY(reopened.read(1, back));
    QCOMPARE(back.image().size(), QSize(16, 16));
}

// A header with no chunks is a whole file and may be written to, unlike one cut inside its header,
// which the damage test expects to be refused.
void TestTrackFiles::headerOnlyFileIsEmptyAndWhole()
{
    const QString name = path("empty.pnts");
    writeBytes(name, QByteArray("\x00\x00\x01\x01\x00\x00\x00\x00\xff\xff\xff\xff\x00\x00\x00\x00",
                                16));
    TrackRecordFile file(name, true);
    QVERIFY(file.isConsistent());
    QVERIFY(file.problem().isEmpty());
    QCOMPARE(file.count(), 0u);
    QCOMPARE(file.maxKey(), 0u);
    QVERIFY(file.isWritable());

    // A missing file is begun with a fresh header.
    const QString fresh = path("fresh.pnts");
    { TrackRecordFile created(fresh, true); }
    QCOMPARE(fileBytes(fresh),
             QByteArray("\x00\x00\x01\x01\x00\x00\x00\x00\xff\xff\xff\xff\x00\x00\x00\x00", 16));
}

void TestTrackFiles::indexHoldsTheLastChunkOfEveryKey_data()
{
    QTest::addColumn<QList<uint>>("writeOrder");
    QTest::addColumn<uint>("storedAgain");  // a second chunk of this key, appended by hand
    QTest::newRow("keys in order") << QList<uint>{1, 2, 3} << 0u;
    QTest::newRow("keys written out of order") << QList<uint>{3, 1, 5, 2} << 0u;
    QTest::newRow("a key stored twice") << QList<uint>{1, 2, 3} << 2u;
    QTest::newRow("out of order and stored twice") << QList<uint>{4, 2, 1} << 4u;
}

// Whatever order the chunks lie in, keys() is sorted, and of two chunks with one key the later one
// counts.
void TestTrackFiles::indexHoldsTheLastChunkOfEveryKey()
{
    QFETCH(QList<uint>, writeOrder);
    QFETCH(uint, storedAgain);
    const QString name = path("order.pnts");
    QList<uint> sorted = writeOrder;
    std::sort(sorted.begin(), sorted.end());
    {
        // Opening with false must start an empty file even where an earlier row left one;
        // otherwise its keys would turn up in the comparison and the writes, which may not
        // replace, would fail.
        TrackRecordFile file(name, false);
        for (uint key : writeOrder)
            QVERIFY(file.write(key, pointRecord(1000 * key, int(key), 1, 0), false));
        QCOMPARE(file.keys(), sorted);
        for (uint key : sorted) {
            TrackPointRecord back;
            QVERIFY(file.read(key, back));
            QCOMPARE(back.timeMs, qint64(1000 * key));
        }
    }
    // Adds the duplicate behind the class's back, as write() would have reused the chunk. The
    // count in the header is left alone and the file must still pass as consistent.
    if (storedAgain > 0) {
        QByteArray payload;
        {
            QDataStream stream(&payload, QIODevice::WriteOnly);
            stream << pointRecord(7, 70, 1, 0);
        }
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Append));
        char head[TrackRecordFile::ChunkHeadSize];
        qToLittleEndian<qint32>(qint32(storedAgain), head);
        // The end is worked out before anything is appended. After three records the file is 16 +
        // 3 * 45 = 151 bytes, so the new chunk ends at 151 + 8 + 37 = 196.
        qToLittleEndian<quint32>(quint32(file.size() + sizeof head + payload.size()), head + 4);
        file.write(head, sizeof head);
        file.write(payload);
    }
    const TrackRecordFile reopened(name, true);
    QVERIFY(reopened.isConsistent());
    QCOMPARE(reopened.keys(), sorted);
    QCOMPARE(reopened.maxKey(), sorted.last());
    for (uint key : sorted) {
        TrackPointRecord back;
        QVERIFY(reopened.read(key, back));
        // The appended chunk carries time 7, which no record from the loop has: for key 2 stored
        // twice a read must give 7 and not 2000.
        QCOMPARE(back.timeMs, key == storedAgain ? 7 : qint64(1000 * key));
    }
    QVERIFY(!reopened.contains(sorted.last() + 1));
    // Offset 0 can stand for a missing key because the header lies there and no chunk can.
    QCOMPARE(reopened.chunkOffset(sorted.last() + 1), 0);
}

void TestTrackFiles::headerTextLineIsRead()
{
    // A file whose header names a chunk that starts with a text line.
    const QString name = path("text.track");
    // Little-endian header by hand: the signature, a count of 1, a text offset of 0x10, which is
    // the first chunk at 16, and a reserved zero.
    QByteArray bytes("\x00\x00\x01\x01\x01\x00\x00\x00\x10\x00\x00\x00\x00\x00\x00\x00", 16);
    const QByteArray payload("maze v2\nrest");
    bytes += QByteArray("\x07\x00\x00\x00", 4);
    // The payload is 12 bytes, so the chunk ends at 16 + 8 + 12 = 36, the end of the file.
    const quint32 end = quint32(16 + 8 + payload.size());
    bytes += QByteArray(reinterpret_cast<const char*>(&end), 4);
    bytes += payload;
    writeBytes(name, bytes);
    TrackRecordFile file(name, true);
    QCOMPARE(file.textOffset(), 16);
    // The text runs up to and including the first line break; the rest of the payload is not part
    // of it.
    QCOMPARE(file.text(), QString("maze v2\n"));
    QVERIFY(file.isConsistent());
    QCOMPARE(file.keys(), QList<uint>({7}));
    QCOMPARE(file.maxKey(), 7u);
}

// Refusals are reported by the return value: for a file never opened, an empty payload, a key that
// exists when replacing is not allowed, and a file already closed.
void TestTrackFiles::writesRefuseWhatTheyMayNot()
{
    TrackRecordFile closed;
    QVERIFY(!closed.write(1, pointRecord(1, 1, 1, 0), true));
    TrackRecordFile file(path("refuse.pnts"), false);
    QVERIFY(!file.writePayload(1, QByteArray(), true));
    QVERIFY(file.write(1, pointRecord(1, 1, 1, 0), true));
    QVERIFY(!file.write(1, pointRecord(2, 2, 2, 0), false));
    file.close();
    QVERIFY(!file.isOpen());
    QVERIFY(!file.write(2, pointRecord(2, 2, 2, 0), true));
    // Closed, it still describes the file.
    QCOMPARE(file.count(), 1u);
    QCOMPARE(file.keys(), QList<uint>({1}));
}

void TestTrackFiles::everyWriteReachesTheSystemAtOnce()
{
    // What another reader sees while the writer is still open is what a crash of the
    // program would leave behind.
    const QString name = path("live.pnts");
    TrackRecordFile writer(name, false);
    for (uint key = 1; key <= 20; ++key) {
        QVERIFY(writer.write(key, pointRecord(key, 1, 1, 0), true));
        const TrackFileReader::File seen = TrackFileReader::read(name);
        QVERIFY(seen.ok);
        // Keys are written as 1, 2, 3 and so on, so the key just written is also the count the
        // header must already show.
        QCOMPARE(seen.count, key);
        QCOMPARE(seen.byKey.size(), int(key));
    }
}

// Each row cuts the file or overwrites some bytes, and names the keys that must still be readable.
void TestTrackFiles::damagedFilesOfferWhatIsWhole_data()
{
    QTest::addColumn<int>("cutAt");       // -1: keep the length
    QTest::addColumn<QByteArray>("patch"); // replaces bytes from patchAt
    QTest::addColumn<int>("patchAt");
    QTest::addColumn<QList<uint>>("readable");
    // Chunks of point records are 45 bytes: at 16, 61, 106, 151, 196; the file is 241.
    QTest::newRow("last chunk only its head") << 204 << QByteArray() << 0
                                              << QList<uint>{1, 2, 3, 4};
    QTest::newRow("last record cut short") << 230 << QByteArray() << 0
                                           << QList<uint>{1, 2, 3, 4};
    QTest::newRow("last head cut short") << 200 << QByteArray() << 0
                                         << QList<uint>{1, 2, 3, 4};
    // Offset 4 is the count in the header. It claims six records while five chunks follow, and all
    // five stay readable.
    QTest::newRow("count raised before the chunk was written")
        << -1 << QByteArray("\x06\x00\x00\x00", 4) << 4 << QList<uint>{1, 2, 3, 4, 5};
    // Patches the head of the third chunk: key 3 with an end of 16, before its own start at 106.
    // The place of the next chunk comes from that end, so keys 4 and 5 are lost too, though their
    // bytes are intact.
    QTest::newRow("a chunk ending before it starts")
        << -1 << QByteArray("\x03\x00\x00\x00\x10\x00\x00\x00", 8) << 106 << QList<uint>{1, 2};
    QTest::newRow("header cut short") << 10 << QByteArray() << 0 << QList<uint>{};
}

void TestTrackFiles::damagedFilesOfferWhatIsWhole()
{
    QFETCH(int, cutAt);
    QFETCH(QByteArray, patch);
    QFETCH(int, patchAt);
    QFETCH(QList<uint>, readable);
    const QString name = path("damaged.pnts");
    QByteArray bytes = fivePoints(name);
    // The cuts and patch offsets in the rows hold for this size only; a change in the record
    // layout shows here first.
    QCOMPARE(bytes.size(), 241);
    if (cutAt >= 0)
        bytes.truncate(cutAt);
    if (!patch.isEmpty())
        bytes.replace(patchAt, patch.size(), patch);
    writeBytes(name, bytes);
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);

    {
        TrackRecordFile file(name, true);
        QVERIFY(!file.isConsistent());
        QVERIFY(!file.problem().isEmpty());
        QCOMPARE(file.keys(), readable);
        TrackPointRecord record;
        // Goes one past the last key, so that the row with the raised count also proves that the
        // sixth record, which was never written, does not read.
        for (uint key = 1; key <= 6; ++key) {
            record = TrackPointRecord();
            QCOMPARE(file.read(key, record), readable.contains(key));
            if (readable.contains(key))
                QCOMPARE(record.timeMs, 1000 * qint64(key));
        }
        // Nothing may change a damaged file.
        QVERIFY(!file.isWritable());
        // A new key is used, so the refusal can't be put down to a key that exists.
        QVERIFY(!file.write(file.maxKey() + 1, pointRecord(9, 9, 9, 0), true));
    }
    // Compared after the file object is gone, so a write made while closing would show as well.
    QCOMPARE(QCryptographicHash::hash(fileBytes(name), QCryptographicHash::Sha1), hash);
}

void TestTrackFiles::walkHandsOnWhatReadsGive_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("pictureBytes");
    QTest::addColumn<int>("movedKey");  // rewritten longer, so its chunk moves to the end
    QTest::addColumn<int>("cutBytes");  // taken off the end of the file
    QTest::addColumn<int>("prefix");
    QTest::newRow("many batches and blocks") << 700 << 180 << 0 << 0 << 62;
    QTest::newRow("chunks longer than a block") << 4 << 100000 << 0 << 0 << 62;
    QTest::newRow("a chunk out of key order") << 300 << 50 << 7 << 0 << 62;
    QTest::newRow("last record cut short") << 300 << 50 << 0 << 10 << 62;
    QTest::newRow("prefix longer than the payloads") << 40 << 10 << 0 << 0 << 4096;
}

// Holds the walk against single reads of the same keys: the same leading bytes, null where the
// read fails, and the same fields once decoded.
void TestTrackFiles::walkHandsOnWhatReadsGive()
{
    QFETCH(int, records);
    QFETCH(int, pictureBytes);
    QFETCH(int, movedKey);
    QFETCH(int, cutBytes);
    QFETCH(int, prefix);
    const QString name = path("walk.track");
    {
        TrackRecordFile file(name, false);
        for (int key = 1; key <= records; ++key) {
            BlobFrameRecord record;
            // Every 50th frame is one the tracker could not process.
            record.valid = key % 50 != 0;
            record.timeMs = 1700000000000 + 40 * key;
            record.setPoint(QPoint(key % 160, key % 120));
            record.setRect(QRect(key % 7, 3, 9, key % 11));
            record.auxValue = key * 0.25;
            record.area = key * 3;
            // Filler set directly instead of through setImage(): the walk handles bytes only, and
            // the length decides how large the chunks are.
            record.png = QByteArray(pictureBytes, char('a' + key % 26));
            QVERIFY(file.write(uint(key), record, false));
        }
        if (movedKey > 0) {
            BlobFrameRecord longer;
            QVERIFY(file.read(uint(movedKey), longer));
            // With 50 picture bytes this adds 70, so the record outgrows its chunk and key 7 lands
            // behind key 300.
            longer.png.append(QByteArray(pictureBytes + 20, 'z'));
            QVERIFY(file.write(uint(movedKey), longer, true));
        }
    }
    if (cutBytes > 0) {
        QFile cut(name);
        QVERIFY(cut.open(QIODevice::ReadWrite));
        QVERIFY(cut.resize(cut.size() - cutBytes));
    }
    const TrackRecordFile file(name, true);
    uint visited = 0;
    const bool whole = file.walkPayloads(prefix, [&](uint key, const char* bytes, qsizetype size) {
        ++visited;
        // QCOMPARE and QVERIFY leave by a plain return, which a visitor returning bool can't hold.
        // The inner lambda takes that return, and currentTestFailed() then ends the walk.
        [&] {
            // Keys run from 1 without gaps, so the number of visits must equal the key. This is
            // what shows that the walk goes in key order even where a chunk was moved to the end.
            QCOMPARE(key, visited);
            QByteArray payload;
            const bool readable = file.readPayload(key, payload);
            QCOMPARE(bytes != nullptr, readable);
            if (!readable)
                return;
            // The visitor gets at most prefix bytes, and the whole payload when that is shorter,
            // as in the row with a prefix of 4096.
            QCOMPARE(QByteArray(bytes, size), payload.left(prefix));
            BlobFrameHead head;
            QVERIFY(file.read(key, head));
            BlobFrameRecord decoded;
            QVERIFY(BlobFrameRecord::decodeHead(bytes, size, decoded));
            QCOMPARE(decoded.valid, head.record.valid);
            QCOMPARE(decoded.timeMs, head.record.timeMs);
            QCOMPARE(decoded.point(), head.record.point());
            QCOMPARE(decoded.rect(), head.record.rect());
            QCOMPARE(decoded.auxValue, head.record.auxValue);
            QCOMPARE(decoded.area, head.record.area);
        }();
        return !QTest::currentTestFailed();
    });
    QVERIFY(whole);
    QCOMPARE(visited, file.count());
    // A head cut short does not decode.
    QByteArray payload;
    QVERIFY(file.readPayload(1, payload));
    BlobFrameRecord record;
    // Record 1 is a valid frame, so its head is complete and only the size passed in makes the
    // decoding fail.
    QVERIFY(!BlobFrameRecord::decodeHead(payload.constData(), BlobFrameRecord::HeadSize - 1,
                                         record));

    // The visitor ends the walk.
    int calls = 0;
    // The third call returns false. Every row has at least four records, so the walk is stopped
    // before its end and must report that.
    QVERIFY(!file.walkPayloads(prefix, [&](uint, const char*, qsizetype) { return ++calls < 3; }));
    QCOMPARE(calls, 3);
}

// Prefixes on both sides of what is kept of each payload in memory, so that the walk is tried with
// the kept bytes alone and with more than they hold.
void TestTrackFiles::walkFollowsWritesAfterOpening_data()
{
    QTest::addColumn<int>("prefix");
    QTest::newRow("nothing") << 0;
    QTest::newRow("a frame head") << int(BlobFrameRecord::HeadSize);
    QTest::newRow("all that is kept") << int(TrackRecordFile::KeptHeadSize);
    QTest::newRow("one byte more than is kept") << int(TrackRecordFile::KeptHeadSize + 1);
    QTest::newRow("the largest") << int(TrackRecordFile::LargestWalkPrefix);
}

void TestTrackFiles::walkFollowsWritesAfterOpening()
{
    QFETCH(int, prefix);
    const QString name = path("rewritten.track");
    // The first byte is the key and the filler letter depends on it too, so a rewrite shows at the
    // start and further in: key 2 is filled with 'c', its replacement made from 102 with 'y'. The
    // length must be at least 1.
    auto payloadOf = [](int key, int length) {
        QByteArray bytes(length, char('a' + key % 26));
        bytes[0] = char(key);
        return bytes;
    };
    {
        TrackRecordFile file(name, false);
        // Key 9 gets a short chunk of 20 bytes, so that growing it to 90 later has to move it.
        for (int key = 1; key <= 40; ++key)
            QVERIFY(file.writePayload(uint(key), payloadOf(key, key == 9 ? 20 : 100), false));
    }
    // Each kind of write to a file whose heads were kept at opening: the walk must hand on
    // the bytes the file holds now, as a read does, then and after opening it again.
    auto walkMatchesReads = [&](const TrackRecordFile& file) {
        uint visited = 0;
        file.walkPayloads(prefix, [&](uint key, const char* bytes, qsizetype size) {
            ++visited;
            QByteArray payload;
            // Null bytes count as a mismatch, so even with a prefix of 0 the visitor must get a
            // pointer for a readable record.
            if (!file.readPayload(key, payload) || !bytes
                || QByteArray(bytes, size) != payload.left(prefix)) {
                qWarning() << "key" << key << "walk" << QByteArray(bytes, size).toHex()
                           << "read" << payload.left(prefix).toHex();
                return false;
            }
            return true;
        });
        return visited == file.count();
    };
    {
        TrackRecordFile file(name, true);
        // Checked before the writes as well, so a mismatch later on comes from the writes and not
        // from the opening.
        QVERIFY(walkMatchesReads(file));
        QVERIFY(file.writePayload(2, payloadOf(102, 30), true));   // shorter, in place
        QVERIFY(file.writePayload(3, payloadOf(103, 100), true));  // as long, in place
        QVERIFY(file.writePayload(4, payloadOf(104, 300), true));  // longer: moves to the end
        QVERIFY(file.writePayload(9, payloadOf(109, 90), true));   // short one grown: moves
        QVERIFY(file.writePayload(5, payloadOf(105, 2), true));    // shorter than what is kept
        QVERIFY(file.writePayload(41, payloadOf(41, 70), false));  // a new key
        QVERIFY(file.writePayload(2, payloadOf(112, 10), true));   // in place once more
        QVERIFY(walkMatchesReads(file));
    }
    const TrackRecordFile reopened(name, true);
    // 40 keys and one new one; keys 4 and 9, which moved, must not be counted twice.
    QCOMPARE(reopened.count(), 41u);
    QVERIFY(walkMatchesReads(reopened));
}

void TestTrackFiles::experimentKeepsItsNineValues()
{
    // Milliseconds are cut down to whole seconds, not rounded: 12999 gives 12 and 2500 gives 2.
    QCOMPARE(QuendorExperiment::durationSeconds(1000, 13999), 12);
    QCOMPARE(QuendorExperiment::durationSeconds(1000, 3500), 2);
    const QString name = path("quendor.exp");
    {
        QuendorExperiment experiment(name);
        // A new experiment reports 0 by 0, which differs from a default QSize of -1 by -1.
        QCOMPARE(experiment.getFrameSize(), QSize(0, 0));
        experiment.setCameraName("Left cage");
        experiment.setCameraId("/dev/video0");
        experiment.setFrameSize(QSize(1920, 1080));
        experiment.setMazeTitle(QStringLiteral("Клетка 2x2"));
        experiment.setStartTimeStamp(1700000000123);
        experiment.setEndTimeStamp(1700000012345);
        experiment.setDurationSeconds(12);
        experiment.setSubject(QStringLiteral("Мышь 7"));
        experiment.setComment("after feeding");
    }
    // The first object is gone by now, so the values can only come from the file. The Cyrillic
    // title and subject show that text outside ASCII survives.
    QuendorExperiment back(name);
    QVERIFY(back.reload());
    QCOMPARE(back.getCameraName(), QString("Left cage"));
    QCOMPARE(back.getCameraId(), QString("/dev/video0"));
    QCOMPARE(back.getFrameSize(), QSize(1920, 1080));
    QCOMPARE(back.getMazeTitle(), QStringLiteral("Клетка 2x2"));
    QCOMPARE(back.getStartTimeStamp(), 1700000000123LL);
    QCOMPARE(back.getEndTimeStamp(), 1700000012345LL);
    QCOMPARE(back.getDurationSeconds(), 12LL);
    QCOMPARE(back.getSubject(), QStringLiteral("Мышь 7"));
    QCOMPARE(back.getComment(), QString("after feeding"));
}

TARVEX_TEST_MAIN(TestTrackFiles)
#include "tst_trackfiles.moc"

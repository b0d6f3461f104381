#include "tracking/files/TrackPointRecord.h"
#include "tracking/files/TrackRecordFile.h"
#include "tracking/maze/QuendorMaze.h"
#include "tracking/maze/QuendorStats.h"
#include "tracking/maze/QuendorZone.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

namespace {

struct Step
{
    qint64 time;
    int zone;
};

// A point file with the frame-size record at `start` and one record per step.
void writePoints(const QString& path, qint64 start, const QList<Step>& steps)
{
    TrackRecordFile file(path, false);
    TrackPointRecord record;
    record.timeMs = start;
    record.found = true;
    record.setRect(QRect(0, 0, 640, 480));
    file.write(1, record, true);
    for (const Step& step : steps) {
        record.timeMs = step.time;
        record.zone = step.zone;
        file.write(file.maxKey() + 1, record, true);
    }
}

}

class TestZones : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void quadrantsHoldTheirPoints_data();
    void quadrantsHoldTheirPoints();
    void statsCountEachIntervalForItsFirstRecord_data();
    void statsCountEachIntervalForItsFirstRecord();
    void statsOfMissingOrTooShortFiles();
    void unreadableRecordKeepsLaterZones();

private:
    QTemporaryDir dir;
};

void TestZones::quadrantsHoldTheirPoints_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<int>("zone");
    QTest::newRow("top left") << QPointF(0.25, 0.25) << 0;
    QTest::newRow("top right") << QPointF(0.75, 0.25) << 1;
    QTest::newRow("bottom left") << QPointF(0.1, 0.9) << 2;
    QTest::newRow("bottom right") << QPointF(0.6, 0.51) << 3;
    QTest::newRow("right of the cage") << QPointF(1.5, 0.5) << -1;
    QTest::newRow("above the cage") << QPointF(0.3, -0.01) << -1;
}

void TestZones::quadrantsHoldTheirPoints()
{
    QFETCH(QPointF, point);
    QFETCH(int, zone);
    std::unique_ptr<QuendorMaze> maze(QuendorMaze::Quadrants());
    QCOMPARE(maze->indexOf(maze->zoneAt(point)), zone);
    QCOMPARE(maze->title(), QStringLiteral("Клетка 2x2"));
    QCOMPARE(maze->zones().size(), 4);
    QCOMPARE(maze->zones()[1]->name, QString("TopRight"));
    QCOMPARE(maze->zones()[1]->color, QColor(0, 0, 255));
    QCOMPARE(maze->zones()[3]->color, QColor(0x80, 0x80, 0));
    QCOMPARE(maze->zones()[2]->polygon.boundingRect(), QRectF(0, 0.5, 0.5, 0.5));
}

void TestZones::statsCountEachIntervalForItsFirstRecord_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<QList<qint64>>("zones");
    QTest::addColumn<qint64>("total");
    const QList<Step> three = {{1100, 0}, {1200, 1}, {1400, 1}};
    // The frame-size record (1000) only opens the window.
    QTest::newRow("whole file") << three << qint64(0) << qint64(-1)
                                << QList<qint64>{100, 200, 0, 0} << qint64(300);
    QTest::newRow("from the second record") << three << qint64(1100) << qint64(-1)
                                            << QList<qint64>{0, 200, 0, 0} << qint64(200);
    QTest::newRow("the interval crossing the end counts whole")
        << three << qint64(0) << qint64(1150) << QList<qint64>{100, 0, 0, 0} << qint64(100);
    QTest::newRow("no zone counts only in the total")
        << QList<Step>{{1100, -1}, {1300, 2}, {1350, 3}, {1400, 0}} << qint64(0) << qint64(-1)
        << QList<qint64>{0, 0, 50, 50} << qint64(300);
    QTest::newRow("unknown zones make no entries")
        << QList<Step>{{1100, 7}, {1300, 3}, {1350, 3}} << qint64(0) << qint64(-1)
        << QList<qint64>{0, 0, 0, 50} << qint64(250);
}

void TestZones::statsCountEachIntervalForItsFirstRecord()
{
    QFETCH(QList<Step>, steps);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(QList<qint64>, zones);
    QFETCH(qint64, total);
    const QString path = dir.filePath(QTest::currentDataTag() + QStringLiteral(".pnts"));
    writePoints(path, 1000, steps);
    QuendorStats stats(path);
    QCOMPARE(stats.startTime, 1000);
    QCOMPARE(stats.endTime, steps.last().time);
    QCOMPARE(stats.times.size(), steps.size() + 1);
    stats.calc(from, to);
    QCOMPARE(stats.zoneMs.keys(), QList<int>({0, 1, 2, 3}));
    QCOMPARE(stats.zoneMs.values(), zones);
    QCOMPARE(stats.totalMs, total);
}

void TestZones::statsOfMissingOrTooShortFiles()
{
    QuendorStats missing(dir.filePath("none.pnts"));
    QVERIFY(!missing.hasFile());
    missing.calc(0, -1);
    QCOMPARE(missing.totalMs, 0);
    QVERIFY(missing.zoneMs.isEmpty());

    const QString onlySize = dir.filePath("size-only.pnts");
    writePoints(onlySize, 1000, {});
    QuendorStats empty(onlySize);
    QVERIFY(empty.hasFile());
    QVERIFY(empty.times.isEmpty());
    empty.calc(0, -1);
    QCOMPARE(empty.totalMs, 0);
    QCOMPARE(empty.zoneMs.value(0, -1), 0);
}

void TestZones::unreadableRecordKeepsLaterZones()
{
    const QString path = dir.filePath("gap.pnts");
    writePoints(path, 1000, {{1100, 0}});
    {
        // Record 3 is too short to be read.
        TrackRecordFile file(path, true);
        QVERIFY(file.writePayload(3, QByteArray(10, '\1'), true));
        TrackPointRecord record;
        for (const Step& step : QList<Step>{{1300, 2}, {1400, 3}, {1500, 3}}) {
            record.timeMs = step.time;
            record.zone = step.zone;
            QVERIFY(file.write(file.maxKey() + 1, record, true));
        }
    }
    QuendorStats stats(path);
    QCOMPARE(stats.unreadKeys(), QList<uint>({3}));
    QCOMPARE(stats.keys, QList<uint>({1, 2, 4, 5, 6}));
    stats.calc(0, -1);
    // 1100 -> 1300 is zone 0, then 2 from 1300 to 1400 and 3 from 1400 to 1500.
    QCOMPARE(stats.zoneMs.values(), QList<qint64>({200, 0, 100, 100}));
    QCOMPARE(stats.totalMs, 400);
}

TARVEX_TEST_MAIN(TestZones)
#include "tst_zones.moc"

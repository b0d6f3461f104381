/*
 * Checks how the time between point records is shared out among the four quadrants of a maze. The
 * tests write a small point file with writePoints, open it with QuendorStats, run calc over a time
 * window and compare the zone times, the total and the time not found. No frame rate is passed to
 * the statistics: tests that need one save it first in an experiment file in the same folder. The
 * files share one temporary directory, where the rows of a data table are kept apart by using
 * their tags as file or folder names.
 */
#include "tracking/files/QuendorExperiment.h"
#include "tracking/files/TrackPointRecord.h"
#include "tracking/files/TrackRecordFile.h"
#include "tracking/maze/QuendorMaze.h"
#include "tracking/maze/QuendorStats.h"
#include "tracking/maze/QuendorZone.h"
#include "support/CameraTimes.h"
#include "support/TestMain.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace {

// A record to write: a time in milliseconds and a zone index, where -1 means no zone and the
// quadrants are 0 to 3.
struct Step
{
    qint64 time;
    int zone;
};

// A point file with the frame-size record at `start` and one record per step.
void writePoints(const QString& path, qint64 start, const QList<Step>& steps)
{
    TrackRecordFile file(path, false);
    // One record object serves the whole file, so `found` and the rectangle set here are written
    // with each step too; only time and zone change.
    TrackPointRecord record;
    record.timeMs = start;
    record.found = true;
    record.setRect(QRect(0, 0, 640, 480));
    file.write(1, record, true);
    for (const Step& step : steps) {
        record.timeMs = step.time;
        record.zone = step.zone;
        // The size record holds key 1, so the steps take keys 2, 3 and so on;
        // unreadableRecordKeepsLaterZones counts on this numbering.
        file.write(file.maxKey() + 1, record, true);
    }
}

}

// The macro specialises a Qt template, so it has to stand at global scope, outside the anonymous
// namespace.
Q_DECLARE_METATYPE(CameraTimes::Options)

class TestZones : public QObject
{
    Q_OBJECT
private slots:
    // If this fails, Qt Test runs none of the test functions, so they need not check the directory
    // themselves.
    void initTestCase() { QVERIFY(dir.isValid()); }
    void quadrantsHoldTheirPoints_data();
    void quadrantsHoldTheirPoints();
    void statsCountEachIntervalForItsFirstRecord_data();
    void statsCountEachIntervalForItsFirstRecord();
    void statsOfMissingOrTooShortFiles();
    void unreadableRecordKeepsLaterZones();
    void gapsFollowTheCamerasOwnFrameTimes_data();
    void gapsFollowTheCamerasOwnFrameTimes();
    void aRecordTooShortForARhythmIsJudgedByTheNominalRate_data();
    void aRecordTooShortForARhythmIsJudgedByTheNominalRate();

private:
    QTemporaryDir dir;
};

// Points are in units of the cage, with y growing downwards. The index is column + 2 x row: (0.6,
// 0.51) is in column 1 and row 1, which gives 3.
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
    // QRectF takes x, y, width and height, so this is the lower left quarter and not a pair of
    // corners.
    QCOMPARE(maze->zones()[2]->polygon.boundingRect(), QRectF(0, 0.5, 0.5, 0.5));
}

void TestZones::statsCountEachIntervalForItsFirstRecord_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<QList<qint64>>("zones");
    QTest::addColumn<qint64>("total");
    // An interval belongs to the zone of its earlier record: 1100 to 1200 gives zone 0 its 100 ms,
    // 1200 to 1400 gives zone 1 its 200 ms. The last record starts no interval.
    const QList<Step> three = {{1100, 0}, {1200, 1}, {1400, 1}};
    // The frame-size record (1000) only opens the window.
    QTest::newRow("whole file") << three << qint64(0) << qint64(-1)
                                << QList<qint64>{100, 200, 0, 0} << qint64(300);
    // The first record inside the window opens it, whichever it is. Here that is the one at 1100,
    // so its 100 ms in zone 0 drop out.
    QTest::newRow("from the second record") << three << qint64(1100) << qint64(-1)
                                            << QList<qint64>{0, 200, 0, 0} << qint64(200);
    QTest::newRow("the interval crossing the end counts whole")
        << three << qint64(0) << qint64(1150) << QList<qint64>{100, 0, 0, 0} << qint64(100);
    // The 200 ms from 1100 to 1300 have no zone and go to the total alone: 200 + 50 + 50 = 300.
    QTest::newRow("no zone counts only in the total")
        << QList<Step>{{1100, -1}, {1300, 2}, {1350, 3}, {1400, 0}} << qint64(0) << qint64(-1)
        << QList<qint64>{0, 0, 50, 50} << qint64(300);
    // Zone 7 is not in the maze. Its 200 ms stay in the total but must not add a key to the map.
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
    // The tag becomes a file name, so it has to be unique in the table and free of characters such
    // as a slash.
    const QString path = dir.filePath(QTest::currentDataTag() + QStringLiteral(".pnts"));
    writePoints(path, 1000, steps);
    QuendorStats stats(path);
    QCOMPARE(stats.startTime, 1000);
    QCOMPARE(stats.endTime, steps.last().time);
    QCOMPARE(stats.times.size(), steps.size() + 1);
    stats.calc(from, to);
    // Quadrants without any time still have an entry of 0, which lets the values be compared by
    // position.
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
    // Next to steps the size record counts among the times; on its own it leaves them empty.
    QVERIFY(empty.times.isEmpty());
    empty.calc(0, -1);
    QCOMPARE(empty.totalMs, 0);
    // The default of -1 tells a stored 0 from a missing entry.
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
    // The block above has destroyed the writing file object before the statistics open the same
    // path.
    QuendorStats stats(path);
    QCOMPARE(stats.unreadKeys(), QList<uint>({3}));
    QCOMPARE(stats.keys, QList<uint>({1, 2, 4, 5, 6}));
    stats.calc(0, -1);
    // 1100 -> 1300 is zone 0, then 2 from 1300 to 1400 and 3 from 1400 to 1500.
    QCOMPARE(stats.zoneMs.values(), QList<qint64>({200, 0, 100, 100}));
    QCOMPARE(stats.totalMs, 400);
}

void TestZones::gapsFollowTheCamerasOwnFrameTimes_data()
{
    QTest::addColumn<CameraTimes::Options>("camera");
    // The rate the camera says it gives, 0 for a record that does not tell it.
    QTest::addColumn<double>("nominal");
    using Options = CameraTimes::Options;
    struct Rhythm
    {
        const char* name;
        Options::Rhythm rhythm;
        int burst;
        double jitter;
    };
    // Crossed with five rates, three or four nominal rates each and drops on or off, these six
    // rhythms make 18 x 6 x 2 = 216 rows.
    const Rhythm rhythms[] = {{"steady", Options::Steady, 1, 0},
                              {"jitter of 40 %", Options::Jitter, 1, 0.4},
                              {"bursts of 2", Options::Bursts, 2, 0.2},
                              {"bursts of 3", Options::Bursts, 3, 0.2},
                              {"bursts of 4", Options::Bursts, 4, 0.2},
                              {"single frames lost", Options::LostFrames, 1, 0}};
    for (const double fps : {5.0, 8.0, 12.0, 20.0, 30.0}) {
        for (const Rhythm& rhythm : rhythms) {
            // As it gives, more than it gives, less than it gives, nothing.
            QList<double> nominals{fps, 0.0};
            if (fps < 30)
                nominals << 30.0;
            if (fps > 5)
                nominals << 5.0;
            for (const double nominal : std::as_const(nominals)) {
                for (const bool drops : {false, true}) {
                    Options camera;
                    camera.fps = fps;
                    camera.rhythm = rhythm.rhythm;
                    camera.burst = rhythm.burst;
                    camera.jitter = rhythm.jitter;
                    camera.lost = 0.15;
                    if (drops) {
                        // Far longer than either the camera's setting or its stream allows:
                        // twelve of its periods, 3 s and 10 s.
                        const double period = 1000.0 / std::min(fps, nominal > 0 ? nominal : fps);
                        // The slower of the two rates sets the period: 20 fps with a nominal 5
                        // gives 200 ms, so the first drop lasts 2400 ms. A nominal 0 is left out,
                        // as it would be the divisor.
                        camera.drops = {{8000, int(12 * period)}, {20000, 3000}, {30000, 10000}};
                    }
                    const QString says = nominal > 0
                                             ? QString("camera says %1").arg(nominal)
                                             : QString("rate not recorded");
                    QTest::addRow("%g fps, %s, %s%s", fps, rhythm.name, qPrintable(says),
                                  drops ? ", drops" : "")
                        << camera << nominal;
                }
            }
        }
    }
}

void TestZones::gapsFollowTheCamerasOwnFrameTimes()
{
    QFETCH(CameraTimes::Options, camera);
    QFETCH(double, nominal);
    const QString folder = dir.filePath(QTest::currentDataTag()) + "/";
    QVERIFY(QDir().mkpath(folder));
    // The animal moves on to the next quadrant every 2.3 s.
    const auto zoneAt = [](int t) { return (t / 2300) % 4; };
    const QList<int> times = CameraTimes::times(camera, 45000);
    const qint64 start = 1700000000000;
    QList<Step> steps;
    // The 40 ms put the first frame after the size record. They shift all steps alike, so the
    // intervals in the file equal those in `times`, from which the truth is computed.
    for (const int t : times)
        steps << Step{start + 40 + t, zoneAt(t)};
    writePoints(folder + "data.pnts", start, steps);
    // Without a nominal rate no experiment file is written at all.
    if (nominal > 0) {
        QuendorExperiment experiment(folder + QuendorExperiment::FileName);
        experiment.setFrameRate(nominal);
        QVERIFY(experiment.save());
    }

    // Each interval counts for the quadrant at its first frame, unless no frame came for
    // a drop.
    QMap<int, qint64> truth{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    // Only reported when a zone fails; the test does not compare it with notFoundMs.
    qint64 unseen = 0;
    for (qsizetype n = 0; n + 1 < times.size(); ++n) {
        const qint64 dt = times[n + 1] - times[n];
        if (CameraTimes::spansDrop(camera, times[n], times[n + 1]))
            unseen += dt;
        else
            truth[zoneAt(times[n])] += dt;
    }
    QuendorStats stats(folder + "data.pnts");
    stats.calc(0, -1);
    for (int zone = 0; zone < 4; ++zone) {
        // The tolerance follows the truth: 11000 ms allow 220 ms either way, and a zone without
        // any true time has to come out as exactly 0.
        QVERIFY2(std::abs(stats.zoneMs.value(zone) - truth[zone]) <= 0.02 * truth[zone],
                 qPrintable(QString("zone %1: %2 ms, truth %3 ms; not found %4 ms, truth %5 ms")
                                .arg(zone)
                                .arg(stats.zoneMs.value(zone))
                                .arg(truth[zone])
                                .arg(stats.notFoundMs)
                                .arg(unseen)));
    }
}

void TestZones::aRecordTooShortForARhythmIsJudgedByTheNominalRate_data()
{
    // A camera that gave one more frame after the first and stalled between them.
    QTest::addColumn<qint64>("interval");
    QTest::addColumn<double>("nominal");
    QTest::addColumn<qint64>("unseen");
    // At 25 fps a frame lasts 40 ms: 300 ms are 7.5 periods and count as not found, while 200 ms
    // are 5 periods and stay with the zone. So do 5 s at 1 fps, again 5 periods.
    QTest::newRow("5 s, the camera says 25 fps") << qint64(5000) << 25.0 << qint64(5000);
    QTest::newRow("5 s, the camera says 1 fps") << qint64(5000) << 1.0 << qint64(0);
    QTest::newRow("300 ms, the camera says 25 fps") << qint64(300) << 25.0 << qint64(300);
    QTest::newRow("200 ms, the camera says 25 fps") << qint64(200) << 25.0 << qint64(0);
    QTest::newRow("5 s, the rate not recorded") << qint64(5000) << 0.0 << qint64(0);
    QTest::newRow("5 s, a rate no camera has") << qint64(5000) << 1e9 << qint64(0);
    QTest::newRow("5 s, a negative rate") << qint64(5000) << -25.0 << qint64(0);
}

void TestZones::aRecordTooShortForARhythmIsJudgedByTheNominalRate()
{
    QFETCH(qint64, interval);
    QFETCH(double, nominal);
    QFETCH(qint64, unseen);
    const QString folder = dir.filePath(QTest::currentDataTag()) + "/";
    QVERIFY(QDir().mkpath(folder));
    writePoints(folder + "data.pnts", 1000, {{1040, 1}, {1040 + interval, 1}});
    // The file is saved even for a rate of 0, so "not recorded" is here a stored 0 and not a
    // missing file.
    QuendorExperiment experiment(folder + QuendorExperiment::FileName);
    experiment.setFrameRate(nominal);
    QVERIFY(experiment.save());
    QuendorStats stats(folder + "data.pnts");
    stats.calc(0, -1);
    // Time not found stays in the total and is taken from the zone alone: 300 ms at 25 fps give a
    // total of 300, 300 not found and 0 for zone 1.
    QCOMPARE(stats.totalMs, interval);
    QCOMPARE(stats.notFoundMs, unseen);
    QCOMPARE(stats.zoneMs.value(1), interval - unseen);
}

// Q_OBJECT is used in a .cpp file, so moc's output is included below, after the class definition
// it needs.
TARVEX_TEST_MAIN(TestZones)
#include "tst_zones.moc"

#include "tracking/maze/QuendorStats.h"
#include "tracking/model/FrameReduction.h"
#include "tracking/model/QuendorModel.h"
#include "tracking/settings/QuendorModelSettings.h"
#include "support/CameraTimes.h"
#include "support/SteppedTracker.h"
#include "support/TestMain.h"
#include "support/TrackingScene.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <limits>

// Generated videos with a known path, every frame stepped through the tracker, as a
// camera hands them over: whatever moves before the animal, however large the animal
// is, at whatever rate and rhythm its frames come. The scenes are drawn at the frame's
// own time: a scene's frame index is the millisecond it was taken.
namespace {

// How the camera's frames follow each other, and the rate it says it gives (0: it does
// not say).
struct Timing
{
    CameraTimes::Options camera;
    double nominal = 25;
};

Timing cameraTiming(CameraTimes::Options::Rhythm rhythm, double fps, int burst = 3, double jitter = 0.4)
{
    Timing made;
    made.camera.rhythm = rhythm;
    made.camera.fps = fps;
    made.camera.burst = burst;
    made.camera.jitter = jitter;
    made.nominal = fps;
    return made;
}

// The path of an animal of this share of the picture, kept inside it.
TrackingScene::Options sized(double share)
{
    TrackingScene::Options scene;
    scene.lapFrames = 6000;
    scene.emptyFrames = 300;
    const double w = scene.size.width();
    const double h = scene.size.height();
    scene.radius = std::sqrt(share * w * h / M_PI);
    scene.reach = QPointF(std::min(0.34, 0.48 - scene.radius / w),
                          std::min(0.33, 0.48 - scene.radius / h));
    return scene;
}

}

Q_DECLARE_METATYPE(TrackingScene::Options)
Q_DECLARE_METATYPE(Timing)

class TestTrackerBattery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void followsTheAnimalWhateverCameFirstAndHoweverItsFramesCome_data();
    void followsTheAnimalWhateverCameFirstAndHoweverItsFramesCome();

private:
    QTemporaryDir dir;
    QuendorModelSettings entry;
};

void TestTrackerBattery::followsTheAnimalWhateverCameFirstAndHoweverItsFramesCome_data()
{
    QTest::addColumn<TrackingScene::Options>("scene");
    QTest::addColumn<Timing>("timing");
    QTest::addColumn<int>("durationMs");
    // Checks and the record start from this time; before it something else may lead.
    QTest::addColumn<int>("checkFromMs");
    // Whether the frames of the empty arena, after its first second, must give no animal.
    QTest::addColumn<bool>("emptyGivesNothing");
    const Timing steady = cameraTiming(CameraTimes::Options::Steady, 25);

    // Smaller things first: the size of what was found first must not rule the animal
    // out.
    TrackingScene::Options small = sized(0.01);
    small.emptyFrames = 1600;
    small.movers = {{0, 1200, QPointF(0.3, 0.3), QPointF(-0.1, 0.3), 1200, 12, 60}};
    QTest::newRow("a small thing moves before a mouse is put in")
        << small << steady << 7000 << 2000 << false;
    // An arm narrower than the mouse it brings: its tip is the first thing seen.
    TrackingScene::Options hand = sized(0.025);
    hand.emptyFrames = 1500;
    hand.arms = {{0, 1500, 2300, 3000, 48}};
    QTest::newRow("a hand brings a large mouse in") << hand << steady << 8000 << 3200 << false;
    TrackingScene::Options entering = sized(0.025);
    entering.emptyFrames = 0;
    entering.enterFrames = 1000;
    entering.enterFrom = QPointF(-0.12, 0.5);
    QTest::newRow("a rat walks in from the edge") << entering << steady << 7000 << 1200 << false;
    TrackingScene::Options shaking = sized(0.006);
    shaking.emptyFrames = 1600;
    shaking.walls = 0.08;
    shaking.shake = 24;
    shaking.shakeUntil = 1500;
    QTest::newRow("a camera shakes over an empty arena with dark walls")
        << shaking << steady << 7000 << 2000 << false;

    // Animals from half a percent to a quarter of the picture.
    for (const double share : {0.005, 0.03, 0.1, 0.16, 0.25}) {
        QTest::addRow("an animal of %.1f %% of the picture", share * 100)
            << sized(share) << steady << 7000 << 500 << false;
    }

    // Rates and rhythms of the frames, with an animal of 0.6 % of the picture.
    using Rhythm = CameraTimes::Options::Rhythm;
    const TrackingScene::Options mouse = sized(0.006);
    for (const double fps : {5.0, 10.0, 15.0, 30.0}) {
        QTest::addRow("%g frames a second", fps)
            << mouse << cameraTiming(Rhythm::Steady, fps) << (fps < 10 ? 16000 : 8000) << 500
            << false;
    }
    QTest::newRow("jitter of 40 % at 25 fps")
        << mouse << cameraTiming(Rhythm::Jitter, 25) << 8000 << 500 << false;
    QTest::newRow("jitter of 40 % at 5 fps")
        << mouse << cameraTiming(Rhythm::Jitter, 5) << 16000 << 500 << false;
    QTest::newRow("bursts of three at 25 fps")
        << mouse << cameraTiming(Rhythm::Bursts, 25, 3, 0) << 8000 << 500 << false;
    QTest::newRow("bursts of three at 10 fps")
        << mouse << cameraTiming(Rhythm::Bursts, 10, 3, 0) << 12000 << 500 << false;
    QTest::newRow("bursts of two at 15 fps, jittered")
        << mouse << cameraTiming(Rhythm::Bursts, 15, 2, 0.2) << 8000 << 500 << false;
    QTest::newRow("bursts of four at 5 fps, jittered")
        << mouse << cameraTiming(Rhythm::Bursts, 5, 4, 0.2) << 20000 << 500 << false;
    QTest::newRow("bursts of four at 30 fps, jittered")
        << mouse << cameraTiming(Rhythm::Bursts, 30, 4, 0.2) << 8000 << 500 << false;
    QTest::newRow("a quarter of the frames dropped")
        << mouse << cameraTiming(Rhythm::LostFrames, 25) << 8000 << 500 << false;
    Timing slow = cameraTiming(Rhythm::SlowStretch, 25);
    QTest::newRow("5 fps for 5 s in a 25 fps stream") << mouse << slow << 11000 << 500 << false;
    Timing saysMore = cameraTiming(Rhythm::Steady, 5);
    saysMore.nominal = 30;
    QTest::newRow("a camera that says 30 fps gives 5") << mouse << saysMore << 16000 << 500
                                                       << false;
    Timing unsaid = cameraTiming(Rhythm::Jitter, 10);
    unsaid.nominal = 0;
    QTest::newRow("a camera that does not say its rate, jittered at 10 fps")
        << mouse << unsaid << 12000 << 500 << false;

    // No frame at all for a while: the camera stalled.
    Timing drops = cameraTiming(Rhythm::Jitter, 25, 1, 0.2);
    drops.camera.drops = {{3000, 1500}, {7000, 4000}};
    QTest::newRow("drops of 1.5 s and 4 s at 25 fps") << mouse << drops << 16000 << 500 << false;
    Timing slowDrop = cameraTiming(Rhythm::Bursts, 5, 3, 0.2);
    slowDrop.camera.drops = {{6000, 3000}};
    slowDrop.nominal = 30;
    QTest::newRow("a drop of 3 s at 5 fps in bursts of three, the camera saying 30")
        << mouse << slowDrop << 22000 << 500 << false;
    Timing ratDrop = cameraTiming(Rhythm::Bursts, 10, 4, 0.2);
    ratDrop.camera.drops = {{5000, 2000}};
    QTest::newRow("a rat of 16 % at 10 fps in bursts of four with a drop of 2 s")
        << sized(0.16) << ratDrop << 14000 << 500 << false;

    // A wet patch shimmering beside the path, passed close at its lobe's tip.
    TrackingScene::Options shimmer = sized(0.006);
    shimmer.emptyFrames = 3000;
    shimmer.shimmer.centre = QPointF(470.0 / 640, 240.0 / 480);
    shimmer.shimmer.radius = 40;
    QTest::newRow("a patch shimmers beside the path")
        << shimmer << steady << 9000 << 3000 << true;
    QTest::newRow("a patch shimmers beside the path at 10 fps")
        << shimmer << cameraTiming(Rhythm::Jitter, 10) << 14000 << 3000 << true;
}

void TestTrackerBattery::followsTheAnimalWhateverCameFirstAndHoweverItsFramesCome()
{
    QFETCH(TrackingScene::Options, scene);
    QFETCH(Timing, timing);
    QFETCH(int, durationMs);
    QFETCH(int, checkFromMs);
    QFETCH(bool, emptyGivesNothing);
    SteppedTracker model(&entry);
    model.setNominalFrameRate(timing.nominal);
    const qint64 base = 1700000000000;
    qint64 now = base;
    model.setClock([&now] { return now; });
    const QString folder = dir.filePath(QTest::currentDataTag()) + "/";
    QVERIFY(QDir().mkpath(folder));
    const double radius = scene.radius / FrameReduction::Divisor;
    int checked = 0;
    int near = 0;
    int emptyFrames = 0;
    int emptyFound = 0;
    double largest = 0;
    QList<int> truthZones;
    QList<int> checkedTimes;
    bool recording = false;
    const QList<int> times = CameraTimes::times(timing.camera, durationMs);
    for (const int t : times) {
        if (t >= checkFromMs && !recording) {
            // Started just before this frame was taken.
            now = base + t - 1;
            QVERIFY(model.startRecording(folder));
            recording = true;
        }
        now = base + t;
        model.step(TrackingScene::frame(t, scene), base + t);
        const TrackedFrame tracked = model.lastFrame();
        if (!recording) {
            if (!TrackingScene::hasAnimal(t, scene) && t >= 1000) {
                ++emptyFrames;
                emptyFound += tracked.found ? 1 : 0;
            }
            continue;
        }
        ++checked;
        truthZones << TrackingScene::reducedQuadrant(t, scene);
        checkedTimes << t;
        if (!tracked.found) {
            largest = std::numeric_limits<double>::infinity();
            continue;
        }
        const QPointF truth = TrackingScene::reducedCentre(t, scene);
        const double error =
            std::hypot(tracked.centre.x() - truth.x(), tracked.centre.y() - truth.y());
        largest = std::max(largest, error);
        near += error <= radius ? 1 : 0;
    }
    model.stopRecording();
    qInfo("%d of %d frames within one radius (%.1f px), largest error %.1f px; "
          "%d of %d empty frames gave an animal",
          near, checked, radius, largest, emptyFound, emptyFrames);
    QVERIFY(checked > 30);
    QVERIFY2(near >= 0.95 * checked,
             qPrintable(QString("%1 of %2 frames within one radius").arg(near).arg(checked)));
    if (emptyGivesNothing) {
        QVERIFY(emptyFrames > 10);
        QVERIFY2(emptyFound <= 0.05 * emptyFrames,
                 qPrintable(QString("%1 of %2 empty frames gave an animal")
                                .arg(emptyFound)
                                .arg(emptyFrames)));
    }

    // Each interval between two frames counts for the quadrant the animal was in at the
    // earlier one; a camera's stream, however it comes, has no gap. Where no frame came
    // for a drop, the frame before it stands for one period of the camera's, and where the
    // animal was after that is not known.
    QMap<int, qint64> truth{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    const qint64 period = std::lround(1000.0 / timing.camera.fps);
    for (qsizetype n = 0; n + 1 < truthZones.size(); ++n) {
        const qint64 dt = checkedTimes[n + 1] - checkedTimes[n];
        const bool drop = CameraTimes::spansDrop(timing.camera, checkedTimes[n],
                                                 checkedTimes[n + 1]);
        truth[truthZones[n]] += drop ? period : dt;
    }
    QuendorStats stats(folder + "data.pnts");
    stats.calc(0, -1);
    qInfo("zone times %lld / %lld / %lld / %lld ms, truth %lld / %lld / %lld / %lld ms, "
          "not found %lld ms",
          stats.zoneMs.value(0), stats.zoneMs.value(1), stats.zoneMs.value(2),
          stats.zoneMs.value(3), truth[0], truth[1], truth[2], truth[3], stats.notFoundMs);
    for (int zone = 0; zone < 4; ++zone) {
        QVERIFY2(std::abs(stats.zoneMs.value(zone) - truth[zone]) <= 0.02 * truth[zone],
                 qPrintable(QString("zone %1: %2 ms, truth %3 ms")
                                .arg(zone)
                                .arg(stats.zoneMs.value(zone))
                                .arg(truth[zone])));
    }
}

TARVEX_TEST_MAIN(TestTrackerBattery)
#include "tst_trackerbattery.moc"

#include "support/TrackerBattery.h"

#include "support/SteppedTracker.h"
#include "support/WaitGuard.h"
#include "tracking/maze/QuendorStats.h"
#include "tracking/model/FrameReduction.h"
#include "tracking/pages/QuendorWidget.h"
#include "tracking/settings/QuendorModelSettings.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace TrackerBattery {

Timing cameraTiming(CameraTimes::Options::Rhythm rhythm, double fps, int burst, double jitter)
{
    Timing made;
    made.camera.rhythm = rhythm;
    made.camera.fps = fps;
    made.camera.burst = burst;
    made.camera.jitter = jitter;
    made.nominal = fps;
    return made;
}

namespace {

using Rhythm = CameraTimes::Options::Rhythm;

// Pixels of the tracker's frame a centre on a zone border may be found to either side.
constexpr double BorderTolerance = 0.5;
using TrackingScene::Always;
// Following something else, the page says so by the time the notice of a thing that has not
// moved is due, a second for the frames given late.
constexpr qint64 NoticeOfOtherMs = QuendorWidget::NoticeMs + 1000;

// The path of an animal of this share of the picture, kept inside it: a lap every 6 s.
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

// A mouse of 0.6 % of the picture.
TrackingScene::Options mouse()
{
    return sized(0.006);
}

Scene make(const QString& name, const TrackingScene::Options& scene, const Timing& timing,
           int durationMs, int checkFromMs, bool emptyGivesNothing = false)
{
    Scene made;
    made.name = name;
    made.scene = scene;
    made.timing = timing;
    made.durationMs = durationMs;
    made.checkFromMs = checkFromMs;
    made.emptyGivesNothing = emptyGivesNothing;
    return made;
}

// A fifth of the floor, away from the nest box in the top left corner.
const QRectF FifthOfTheFloor(0.55, 0.45, 0.4, 0.5);

// A lamp on the mains seen by a camera reading its rows over the frame: 100 Hz or 120 Hz
// of flicker, bands a third of the picture high.
TrackingScene::Bands bands(double depth, double flickerHz, int from = 0, int frames = Always)
{
    TrackingScene::Bands made;
    made.depth = depth;
    made.rowsPerCycle = 160;
    made.cyclesPerIndex = flickerHz / 1000.0;
    made.from = from;
    made.frames = frames;
    return made;
}

// A disk of radius camera pixels round a point of the picture, in fractions of it.
QRectF disk(const QPointF& at, double radius, const QSize& size)
{
    return QRectF((at.x() - radius) / size.width(), (at.y() - radius) / size.height(),
                  2 * radius / size.width(), 2 * radius / size.height());
}

void firstThings(QList<Scene>& out)
{
    const Timing steady = cameraTiming(Rhythm::Steady, 25);
    // Smaller things first: the size of what was found first must not rule the animal
    // out.
    TrackingScene::Options small = sized(0.01);
    small.emptyFrames = 1600;
    small.movers = {{0, 1200, QPointF(0.3, 0.3), QPointF(-0.1, 0.3), 1200, 12, 60}};
    out << make("a small thing moves before a mouse is put in", small, steady, 7000, 2000);
    // An arm narrower than the mouse it brings: its tip is the first thing seen.
    TrackingScene::Options hand = sized(0.025);
    hand.emptyFrames = 1500;
    hand.arms = {{0, 1500, 2300, 3000, 48}};
    out << make("a hand brings a large mouse in", hand, steady, 8000, 3200);
    TrackingScene::Options entering = sized(0.025);
    entering.emptyFrames = 0;
    entering.enterFrames = 1000;
    entering.enterFrom = QPointF(-0.12, 0.5);
    out << make("a rat walks in from the edge", entering, steady, 7000, 1200);
    TrackingScene::Options shaking = sized(0.006);
    shaking.emptyFrames = 1600;
    shaking.walls = 0.08;
    shaking.shake = 24;
    shaking.shakeUntil = 1500;
    out << make("a camera shakes over an empty arena with dark walls", shaking, steady, 7000,
                2000);
}

void sizes(QList<Scene>& out)
{
    // Animals from half a percent to a quarter of the picture.
    for (const double share : {0.005, 0.03, 0.1, 0.16, 0.25}) {
        out << make(QString::asprintf("an animal of %.1f %% of the picture", share * 100),
                    sized(share), cameraTiming(Rhythm::Steady, 25), 7000, 500);
    }
}

void rates(QList<Scene>& out)
{
    // Rates and rhythms of the frames, with an animal of 0.6 % of the picture.
    for (const double fps : {5.0, 10.0, 15.0, 30.0, 60.0}) {
        out << make(QString::asprintf("%g frames a second", fps), mouse(),
                    cameraTiming(Rhythm::Steady, fps), fps < 10 ? 16000 : 8000, 500);
    }
    out << make("jitter of 40 % at 25 fps", mouse(), cameraTiming(Rhythm::Jitter, 25), 8000, 500);
    out << make("jitter of 40 % at 5 fps", mouse(), cameraTiming(Rhythm::Jitter, 5), 16000, 500);
    out << make("jitter of 40 % at 60 fps", mouse(), cameraTiming(Rhythm::Jitter, 60), 8000, 500);
    out << make("bursts of three at 25 fps", mouse(), cameraTiming(Rhythm::Bursts, 25, 3, 0),
                8000, 500);
    out << make("bursts of three at 10 fps", mouse(), cameraTiming(Rhythm::Bursts, 10, 3, 0),
                12000, 500);
    out << make("bursts of two at 15 fps, jittered", mouse(),
                cameraTiming(Rhythm::Bursts, 15, 2, 0.2), 8000, 500);
    out << make("bursts of four at 5 fps, jittered", mouse(),
                cameraTiming(Rhythm::Bursts, 5, 4, 0.2), 20000, 500);
    out << make("bursts of four at 30 fps, jittered", mouse(),
                cameraTiming(Rhythm::Bursts, 30, 4, 0.2), 8000, 500);
    out << make("a quarter of the frames dropped", mouse(),
                cameraTiming(Rhythm::LostFrames, 25), 8000, 500);
    out << make("5 fps for 5 s in a 25 fps stream", mouse(),
                cameraTiming(Rhythm::SlowStretch, 25), 11000, 500);
    Timing saysMore = cameraTiming(Rhythm::Steady, 5);
    saysMore.nominal = 30;
    out << make("a camera that says 30 fps gives 5", mouse(), saysMore, 16000, 500);
    Timing unsaid = cameraTiming(Rhythm::Jitter, 10);
    unsaid.nominal = 0;
    out << make("a camera that does not say its rate, jittered at 10 fps", mouse(), unsaid,
                12000, 500);

    // No frame at all for a while: the camera stalled.
    Timing drops = cameraTiming(Rhythm::Jitter, 25, 1, 0.2);
    drops.camera.drops = {{3000, 1500}, {7000, 4000}};
    out << make("drops of 1.5 s and 4 s at 25 fps", mouse(), drops, 16000, 500);
    Timing slowDrop = cameraTiming(Rhythm::Bursts, 5, 3, 0.2);
    slowDrop.camera.drops = {{6000, 3000}};
    slowDrop.nominal = 30;
    out << make("a drop of 3 s at 5 fps in bursts of three, the camera saying 30", mouse(),
                slowDrop, 22000, 500);
    Timing ratDrop = cameraTiming(Rhythm::Bursts, 10, 4, 0.2);
    ratDrop.camera.drops = {{5000, 2000}};
    out << make("a rat of 16 % at 10 fps in bursts of four with a drop of 2 s", sized(0.16),
                ratDrop, 14000, 500);
}

void light(QList<Scene>& out)
{
    const Timing steady = cameraTiming(Rhythm::Steady, 25);
    TrackingScene::Options shadow = mouse();
    shadow.shadows = {{FifthOfTheFloor, 0.6, 2000, 3000}};
    out << make("a shadow 40 % darker falls on a fifth of the floor", shadow, steady, 9000, 500);
    TrackingScene::Options lamp = mouse();
    lamp.shadows = {{FifthOfTheFloor, 1.3, 2000, 4000}};
    out << make("a lamp lights a fifth of the floor 30 % brighter", lamp, steady, 9000, 500);
    TrackingScene::Options both = mouse();
    both.shadows = {{QRectF(0.05, 0.5, 0.4, 0.5), 0.6, 1500, 2500},
                    {FifthOfTheFloor, 1.3, 3000, 3000},
                    {QRectF(0.3, 0.05, 0.4, 0.5), 0.6, 5000, 2000}};
    out << make("shadows and a lamp come and go at 10 fps", both, cameraTiming(Rhythm::Jitter, 10),
                10000, 500);
    // Someone walks past the arena: a shadow of a quarter of the width sweeps over it.
    TrackingScene::Options walker = mouse();
    walker.texture = 12;
    walker.shadows = {{QRectF(-0.3, 0, 0.25, 1), 0.6, 1500, 6000, QPointF(0.00025, 0)}};
    out << make("someone's shadow walks across a floor of bedding", walker, steady, 9000, 500);
    TrackingScene::Options resting = mouse();
    resting.rests = {{2000, 4000}};
    const QPointF restsAt = TrackingScene::centre(2000, resting);
    resting.shadows = {{QRectF(restsAt.x() / 640 - 0.2, restsAt.y() / 480 - 0.25, 0.4, 0.5), 0.6,
                        3000, 2000}};
    out << make("a shadow falls over the resting mouse", resting, steady, 9000, 500);

    // Rolling bands: the lamp's flicker against the camera's rate sets how far they move.
    TrackingScene::Options third = mouse();
    third.bands = {bands(0.12, 100)};
    out << make("rolling bands of 12 % moving a third of a cycle a frame", third,
                cameraTiming(Rhythm::Steady, 30), 8000, 500);
    TrackingScene::Options fifth = mouse();
    fifth.bands = {bands(0.15, 120)};
    out << make("rolling bands of 15 % moving a fifth of a cycle a frame", fifth, steady, 8000,
                500);
    TrackingScene::Options slow = mouse();
    slow.bands = {bands(0.15, 101)};
    out << make("rolling bands of 15 % drifting slowly", slow, steady, 10000, 500);
    TrackingScene::Options fast = mouse();
    fast.bands = {bands(0.12, 100)};
    out << make("rolling bands of 12 % at 60 fps", fast, cameraTiming(Rhythm::Steady, 60), 6000,
                500);
    TrackingScene::Options empty = mouse();
    empty.emptyFrames = 3000;
    empty.bands = {bands(0.15, 120)};
    out << make("rolling bands of 15 % over an empty arena", empty, steady, 8000, 3000, true);
    TrackingScene::Options slowEmpty = mouse();
    slowEmpty.emptyFrames = 3000;
    slowEmpty.bands = {bands(0.14, 101)};
    out << make("slow rolling bands of 14 % over an empty arena", slowEmpty, steady, 8000, 3000,
                true);
}

void flicker(QList<Scene>& out)
{
    // A wet patch shimmering beside the path, passed close at its lobe's tip.
    TrackingScene::Options shimmer = mouse();
    shimmer.emptyFrames = 3000;
    shimmer.shimmer.centre = QPointF(470.0 / 640, 240.0 / 480);
    shimmer.shimmer.radius = 40;
    out << make("a patch shimmers beside the path", shimmer, cameraTiming(Rhythm::Steady, 25),
                9000, 3000, true);
    out << make("a patch shimmers beside the path at 10 fps", shimmer,
                cameraTiming(Rhythm::Jitter, 10), 14000, 3000, true);
    // Sheens that change every few frames, first in an empty arena.
    const struct
    {
        double fps;
        int paceMs;
    } sheens[] = {{25, 120}, {25, 200}, {25, 320}, {60, 50}, {60, 117}, {60, 133}};
    for (const auto& sheen : sheens) {
        TrackingScene::Options paced = shimmer;
        paced.shimmer.pace = sheen.paceMs;
        out << make(QString::asprintf("a sheen changes every %d ms at %g fps", sheen.paceMs,
                                      sheen.fps),
                    paced, cameraTiming(Rhythm::Steady, sheen.fps), 8000, 3000, true);
    }
    // A spill where the mouse comes to rest for 4 s.
    for (const auto& sheen : {sheens[1], sheens[4]}) {
        TrackingScene::Options resting = mouse();
        resting.rests = {{3000, 4000}};
        const QPointF at = TrackingScene::centre(3000, resting);
        resting.shimmer.centre = QPointF(at.x() / 640, at.y() / 480);
        resting.shimmer.radius = 40;
        resting.shimmer.pace = sheen.paceMs;
        out << make(QString::asprintf("a mouse rests 4 s on a sheen changing every %d ms at %g fps",
                                      sheen.paceMs, sheen.fps),
                    resting, cameraTiming(Rhythm::Steady, sheen.fps), 9000, 500);
    }
}

void things(QList<Scene>& out)
{
    const Timing steady = cameraTiming(Rhythm::Steady, 25);
    // In view when the camera starts: the first frame holds the animal where it then leaves.
    TrackingScene::Options inView = mouse();
    inView.emptyFrames = 0;
    out << make("a mouse in view from the first frame", inView, steady, 7000, 300);
    TrackingScene::Options ratInView = sized(0.1);
    ratInView.emptyFrames = 0;
    out << make("a rat in view from the first frame", ratInView, steady, 7000, 600);
    // Something else moves while the mouse rests: as large as the mouse, or smaller.
    TrackingScene::Options mover = mouse();
    mover.rests = {{2000, 4000}};
    mover.movers = {{2500, 3000, QPointF(0.1, 0.15), QPointF(0.45, 0.35), 1000, 24, 50}};
    out << make("a second mouse moves while the first rests", mover, steady, 9000, 500);
    TrackingScene::Options small = mouse();
    small.movers = {{1500, 5000, QPointF(0.05, 0.9), QPointF(0.95, 0.9), 2500, 10, 60}};
    out << make("a small thing runs along the edge while the mouse runs", small, steady, 8000,
                500);
    // The experimenter's gloved hand reaches into the arena and out again, the mouse running
    // over it. (On a sleeve within a few levels of the mouse, no tracker sees the mouse
    // while they touch.)
    TrackingScene::Options hand = mouse();
    hand.arms = {{2000, 2800, 3600, 4400, 90, 110}};
    out << make("a hand reaches in and out while the mouse runs", hand, steady, 8000, 500);
    // Hands of other widths and gloves, at other rates: touching the mouse, the hand and
    // the mouse are one region, of any size from a few mice up.
    const struct
    {
        double width;
        int level;
        double fps;
    } hands[] = {{140, 80, 25}, {60, 110, 10}, {90, 95, 30}};
    for (const auto& other : hands) {
        TrackingScene::Options reach = mouse();
        reach.arms = {{2000, 2800, 3600, 4400, other.width, other.level}};
        out << make(QString::asprintf("a hand %g pixels wide at level %d reaches in while the "
                                      "mouse runs, at %g fps",
                                      other.width, other.level, other.fps),
                    reach, cameraTiming(Rhythm::Steady, other.fps), 8000, 500);
    }
    // Objects set down: before the mouse is put in, and while it runs.
    TrackingScene::Options object = mouse();
    object.emptyFrames = 3000;
    object.things = {{disk(QPointF(160, 360), 30, object.size), 90, 1000, Always, {}, true}};
    out << make("an object set down before the mouse is put in", object, steady, 10000, 3200);
    TrackingScene::Options pellet = mouse();
    pellet.emptyFrames = 3000;
    pellet.things = {{disk(QPointF(480, 120), 9, pellet.size), 55, 1000, Always, {}, true}};
    out << make("a dark pellet set down before the mouse is put in", pellet, steady, 10000, 3200);
    TrackingScene::Options onPath = mouse();
    const QPointF ahead = TrackingScene::centre(5200, onPath);
    onPath.things = {{disk(ahead, 26, onPath.size), 95, 4000, Always, {}, true}};
    out << make("an object set down on the mouse's path while it runs", onPath, steady, 10000,
                500);
    TrackingScene::Options beside = mouse();
    beside.rests = {{3000, 3000}};
    const QPointF restsAt = TrackingScene::centre(3000, beside);
    beside.things = {{disk(restsAt + QPointF(70, 0), 24, beside.size), 60, 3800, Always, {},
                      true}};
    out << make("an object set down beside the resting mouse", beside, steady, 9000, 500);
    // A lid over half the arena when the camera starts, slid off after a second.
    TrackingScene::Options lid = mouse();
    lid.emptyFrames = 0;
    lid.things = {{QRectF(0, 0, 0.5, 1), 90, 0, 1000, {}, false, true},
                  {QRectF(0, 0, 0.5, 1), 90, 1000, 1000, QPointF(-0.0006, 0), false, true}};
    out << make("a lid over half the arena slid off as the record starts", lid, steady, 8000,
                2500);
    // A lid slid over the left half while the mouse runs: it goes under and comes out.
    TrackingScene::Options cover = mouse();
    cover.things = {{QRectF(-0.5, 0, 0.5, 1), 120, 2000, 800, QPointF(0.000625, 0), false, true},
                    {QRectF(0, 0, 0.5, 1), 120, 2800, Always, {}, false, true}};
    out << make("a lid slid over half the arena while the mouse runs", cover, steady, 10000,
                500);
}

// The mouse leaves its path for a nest box in the top left corner at 2.5 s and stays
// inside for hideMs.
TrackingScene::Options hiding(int hideMs)
{
    TrackingScene::Options scene = mouse();
    scene.excursions = {{2500, 700, hideMs, QPointF(0.09, 0.12)}};
    return scene;
}

void hidden(QList<Scene>& out)
{
    const Timing steady = cameraTiming(Rhythm::Steady, 25);
    TrackingScene::Options shadow = hiding(3000);
    shadow.shadows = {{FifthOfTheFloor, 0.6, 3600, 1500}};
    out << make("hidden 3 s in a nest box while a shadow falls", shadow, steady, 9000, 500);
    TrackingScene::Options lamp = hiding(8000);
    lamp.shadows = {{FifthOfTheFloor, 1.3, 3800, 4000}};
    out << make("hidden 8 s while a lamp lights a fifth of the floor", lamp, steady, 14000, 500);
    TrackingScene::Options long_ = hiding(20000);
    long_.shadows = {{FifthOfTheFloor, 0.6, 3500, 5000},
                     {QRectF(0.5, 0.05, 0.45, 0.45), 1.3, 10000, 6000},
                     {QRectF(0.05, 0.5, 0.4, 0.45), 0.6, 18000, 3000}};
    out << make("hidden 20 s while shadows and a lamp come and go", long_, steady, 27000, 500);
    TrackingScene::Options banded = hiding(5000);
    banded.bands = {bands(0.14, 101, 3500, 4000)};
    out << make("hidden 5 s while slow rolling bands run", banded, steady, 11000, 500);
    TrackingScene::Options hand = hiding(6000);
    hand.arms = {{4000, 4800, 6000, 7000, 90}};
    out << make("hidden 6 s while a hand reaches in", hand, steady, 12000, 500);
    TrackingScene::Options slow = hiding(5000);
    slow.shadows = {{FifthOfTheFloor, 0.6, 3600, 2500}};
    out << make("hidden 5 s at 5 fps while a shadow falls", slow, cameraTiming(Rhythm::Steady, 5),
                14000, 500);
    TrackingScene::Options walker = hiding(4000);
    walker.texture = 12;
    walker.shadows = {{QRectF(-0.3, 0, 0.25, 1), 0.6, 3300, 5000, QPointF(0.00028, 0)}};
    out << make("hidden 4 s while someone's shadow walks across a floor of bedding", walker,
                steady, 10000, 500);
}

void compression(QList<Scene>& out)
{
    const Timing steady = cameraTiming(Rhythm::Steady, 25);
    TrackingScene::Options noisy = mouse();
    noisy.noise = 12;
    out << make("camera noise of 12 levels", noisy, steady, 8000, 500);
    Scene jpeg = make("MJPEG at quality 50", mouse(), steady, 8000, 500);
    jpeg.compression = Compression::Jpeg;
    jpeg.quality = 50;
    out << jpeg;
    TrackingScene::Options lit = hiding(3000);
    lit.shadows = {{FifthOfTheFloor, 0.6, 3600, 1500}};
    lit.bands = {bands(0.12, 100)};
    Scene jpegLight = make("MJPEG at quality 30, hidden while a shadow falls under rolling bands",
                           lit, cameraTiming(Rhythm::Steady, 30), 9000, 500);
    jpegLight.compression = Compression::Jpeg;
    jpegLight.quality = 30;
    out << jpegLight;
    Scene h264 = make("H.264 at CRF 28", mouse(), steady, 8000, 500);
    h264.compression = Compression::H264;
    h264.quality = 28;
    out << h264;
    TrackingScene::Options sheen = mouse();
    sheen.emptyFrames = 3000;
    sheen.shimmer.centre = QPointF(470.0 / 640, 240.0 / 480);
    sheen.shimmer.radius = 40;
    sheen.shimmer.pace = 200;
    Scene h264Sheen = make("H.264 at CRF 32 with a sheen, hidden while a shadow falls",
                           sheen, steady, 9000, 3000, true);
    h264Sheen.scene.excursions = {{5000, 700, 2000, QPointF(0.09, 0.12)}};
    h264Sheen.scene.shadows = {{FifthOfTheFloor, 0.6, 5800, 1000}};
    h264Sheen.compression = Compression::H264;
    h264Sheen.quality = 32;
    out << h264Sheen;
}

// A mouse (or a larva, of half its size) put into the empty arena at putMs, where it sits
// sitMs and then goes round a circle at a steady pace (camera pixels a second).
TrackingScene::Options putIn(int putMs, int sitMs, double pace, double share = 0.006)
{
    TrackingScene::Options scene = sized(share);
    scene.emptyFrames = putMs;
    scene.pace = pace;
    scene.circleRadius = 110;
    if (sitMs > 0)
        scene.rests = {{putMs, sitMs}};
    return scene;
}

// The experimenter's hand comes down from the top edge over a second to where the animal is
// put in, lets it go at putMs and is out of the picture 1.2 s later.
TrackingScene::Arm puttingHand(int putMs)
{
    return {putMs - 1000, putMs, putMs + 400, putMs + 1200, 70, 95};
}

// One frame in `every` lost, as a loaded computer drops them.
Timing dropping(int every, double fps = 25)
{
    Timing timing = cameraTiming(Rhythm::LostFrames, fps);
    timing.camera.lost = 1.0 / every;
    return timing;
}

void paces(QList<Scene>& out)
{
    const Timing steady = cameraTiming(Rhythm::Steady, 25);
    // However slowly it goes, from the moment it is seen; still, it is there all the same.
    for (const double pace : {0.0, 0.5, 1.0, 2.0, 5.0, 20.0, 200.0}) {
        out << make(QString::asprintf("a mouse put in walks at %g px/s", pace),
                    putIn(1000, 0, pace), steady, 9000, 1100);
    }
    for (const double pace : {1.0, 5.0}) {
        out << make(QString::asprintf("a larva put in crawls at %g px/s", pace),
                    putIn(1000, 0, pace, 0.003), steady, 9000, 1100);
        TrackingScene::Options bedding = putIn(1000, 0, pace, 0.003);
        bedding.texture = 12;
        out << make(QString::asprintf("a larva put in crawls at %g px/s on bedding", pace),
                    bedding, steady, 9000, 1100);
        // Set down by a hand far larger than itself, which leaves.
        TrackingScene::Options handed = putIn(2000, 0, pace, 0.003);
        handed.arms = {puttingHand(2000)};
        out << make(QString::asprintf("a hand puts in a larva that crawls at %g px/s", pace),
                    handed, steady, 10000, 3300);
    }
    TrackingScene::Options bedding = putIn(1000, 3000, 3);
    bedding.texture = 12;
    out << make("a mouse put in on bedding sits 3 s, then walks at 3 px/s", bedding, steady,
                9000, 1100);
    // A wet patch shimmers beside where it is put in, or under it.
    TrackingScene::Options beside = putIn(1000, 3000, 3);
    const QPointF at = TrackingScene::centre(1000, beside);
    beside.shimmer.centre = QPointF((at.x() + 80) / 640, (at.y() + 60) / 480);
    beside.shimmer.radius = 40;
    out << make("a mouse put in beside a shimmering patch sits 3 s, then walks at 3 px/s", beside,
                steady, 9000, 1100);
    TrackingScene::Options under = putIn(1000, 3000, 3);
    under.shimmer.centre = QPointF(at.x() / 640, at.y() / 480);
    under.shimmer.radius = 40;
    out << make("a mouse put in on a shimmering patch sits 3 s, then walks at 3 px/s", under,
                steady, 9000, 1100);
    // Brought in by a hand that leaves: what it set down is the animal, at any pace.
    for (const double pace : {0.0, 1.0, 3.0, 200.0}) {
        TrackingScene::Options handed = putIn(2000, 2000, pace);
        handed.arms = {puttingHand(2000)};
        out << make(QString::asprintf("a hand puts in a mouse that sits 2 s, then walks at %g px/s",
                                      pace),
                    handed, steady, 10000, 3300);
    }
    // The same with an object set down by the hand first, away from where the mouse is put.
    // Until the mouse moves, the two are still things a hand set down, and which came first
    // tells nothing of which is the animal (the mouse may be put in first as well): the object,
    // followed first, keeps the track, and the page says that it cannot vouch for it. Once the
    // mouse has walked a few pixels (by 8 s), it is followed and the object is floor.
    TrackingScene::Options object = putIn(4000, 2000, 3);
    object.things = {{disk(QPointF(160, 360), 24, object.size), 60, 1500, Always, {}, true}};
    object.arms = {{500, 1500, 1700, 2500, 70, 95, false, -1, 0, QPointF(0.25, 0.75)},
                   puttingHand(4000)};
    out << make("a hand sets an object down, then puts in a mouse that walks at 3 px/s", object,
                steady, 14000, 8300);
}

void sits(QList<Scene>& out)
{
    const Timing steady = cameraTiming(Rhythm::Steady, 25);
    // Frozen as it is put in, as mice do in an open field, then off at a run.
    for (const int sit : {1000, 5000, 10000, 30000, 60000}) {
        Scene sitting = make(QString::asprintf("a mouse put in sits %d s, then runs at 150 px/s",
                                               sit / 1000),
                             putIn(1000, sit, 150), steady, sit + 5000, 1100);
        sitting.inSuite = sit <= 10000;
        out << sitting;
    }
    out << make("a mouse put in sits 10 s, then walks at 3 px/s", putIn(1000, 10000, 3), steady,
                15000, 1100);
}

void dropped(QList<Scene>& out)
{
    // The slow mouse and the sit with frames lost as a loaded computer loses them, and at
    // other rates.
    for (const int every : {2, 3, 4, 6}) {
        out << make(QString::asprintf("a mouse put in sits 3 s, then walks at 2 px/s, 1 frame in "
                                      "%d lost",
                                      every),
                    putIn(1000, 3000, 2), dropping(every), 9000, 1100);
    }
    for (const double fps : {5.0, 10.0, 15.0, 30.0, 60.0}) {
        out << make(QString::asprintf("a mouse put in sits 3 s, then walks at 2 px/s, at %g fps",
                                      fps),
                    putIn(1000, 3000, 2), cameraTiming(Rhythm::Steady, fps), fps < 10 ? 14000 : 9000,
                    1100);
    }
    out << make("a mouse put in sits 10 s, then runs at 150 px/s, 1 frame in 3 lost",
                putIn(1000, 10000, 150), dropping(3), 15000, 1100);
}

void covered(QList<Scene>& out)
{
    const Timing steady = cameraTiming(Rhythm::Steady, 25);
    // A hand lies on the resting mouse for 7 s, or on one that has sat since it was put in.
    TrackingScene::Options hand = mouse();
    hand.rests = {{2000, 12000}};
    hand.arms = {{3000, 3800, 10800, 11600, 90, 95, true, 2000, 40}};
    out << make("a hand lies 7 s on the resting mouse", hand, steady, 16000, 500);
    TrackingScene::Options handOnSitter = putIn(1000, 13000, 3);
    handOnSitter.arms = {{3000, 3800, 10800, 11600, 90, 95, true, 1000, 40}};
    out << make("a hand lies 7 s on a mouse that sits since it was put in", handOnSitter, steady,
                16000, 1100);
    // A lid over it for 5 s.
    TrackingScene::Options lid = mouse();
    lid.rests = {{2000, 9000}};
    const QPointF restsAt = TrackingScene::centre(2000, lid);
    lid.things = {{disk(restsAt, 60, lid.size), 120, 4000, 5000, {}, false, true}};
    out << make("a lid over the resting mouse for 5 s", lid, steady, 13000, 500);
    TrackingScene::Options lidOnSitter = putIn(1000, 11000, 3);
    const QPointF sitsAt = TrackingScene::centre(1000, lidOnSitter);
    lidOnSitter.things = {{disk(sitsAt, 60, lidOnSitter.size), 120, 3000, 5000, {}, false,
                           true}};
    out << make("a lid over a mouse that sits since it was put in, for 5 s", lidOnSitter, steady,
                13000, 1100);
    // A mouse rests on a wet patch that shimmers, with frames lost.
    for (const int every : {0, 2, 3, 4}) {
        TrackingScene::Options wet = mouse();
        wet.rests = {{2000, 8000}};
        const QPointF at = TrackingScene::centre(2000, wet);
        wet.shimmer.centre = QPointF(at.x() / 640, at.y() / 480);
        wet.shimmer.radius = 40;
        out << make(every ? QString::asprintf("a mouse rests 8 s on a shimmering wet patch, 1 frame "
                                              "in %d lost",
                                              every)
                          : QString("a mouse rests 8 s on a shimmering wet patch"),
                    wet, every ? dropping(every) : steady, 12000, 500);
    }
    // Something of its size is slid across the arena while it hides, and left there.
    TrackingScene::Options slid = hiding(6000);
    slid.things = {{disk(QPointF(560, 400), 24, slid.size), 50, 4000, Always,
                    QPointF(-0.0006, -0.0003), true, false, 800}};
    out << make("a thing of its size is slid across while the mouse hides", slid, steady, 14000,
                500);
    // Light that travels: a reflection over bedding while it hides, and in an empty arena.
    TrackingScene::Options reflection = hiding(6000);
    reflection.texture = 12;
    reflection.shadows = {{QRectF(0.75, 0.7, 0.1, 0.13), 1.35, 3500, 4000, QPointF(-0.00015, -0.00008)}};
    out << make("a reflection travels over bedding while the mouse hides", reflection, steady,
                14000, 500);
    TrackingScene::Options empty = mouse();
    empty.emptyFrames = 9000;
    empty.texture = 12;
    empty.shadows = {{QRectF(0.75, 0.7, 0.1, 0.13), 1.35, 2000, 5000, QPointF(-0.00015, -0.00008)}};
    out << make("a reflection travels over bedding in an empty arena", empty, steady, 12000, 9000,
                true);
}

// The animal out of sight in a tunnel with two openings, or under a shelter it runs under and
// leaves on the far side, comes out whole where it was not lost when frames are lost or the
// camera pauses meanwhile; and a camera that pauses while the animal runs in the open shows it
// whole elsewhere next. Each is the animal, followed from when it is seen again.
void comesOutElsewhere(QList<Scene>& out)
{
    // A tunnel over the bottom of the circle the animal goes round, open at both ends.
    const QRectF tunnel(0.28, 0.58, 0.44, 0.26);
    const QString runningFast = QStringLiteral(
        "running fast, the mouse is followed again only a few frames after it comes out of the "
        "tunnel, every lap");
    // The first time after `after` the animal is out in full having been wholly inside.
    const auto cameOut = [](const TrackingScene::Options& scene, int after) {
        bool under = false;
        for (int t = after; t < 60000; t += 5) {
            const double share = TrackingScene::visibleShare(t, scene);
            under = under || share == 0;
            if (under && share >= 1.0)
                return t;
        }
        return -1;
    };
    for (const double pace : {150.0, 400.0}) {
        for (const int every : {0, 2, 4, 6}) {
            TrackingScene::Options scene = putIn(1000, 0, pace);
            scene.covers = {tunnel};
            QString name = QString::asprintf("the mouse runs through a tunnel at %g px/s", pace);
            if (every)
                name += QString::asprintf(", 1 frame in %d lost", every);
            Scene row = make(name, scene, every ? dropping(every) : cameraTiming(Rhythm::Steady, 25),
                             16000, 1100);
            if (pace > 300)
                row.knownFault = runningFast;
            else if (every == 2)
                row.knownFault = QStringLiteral(
                    "with one frame in two lost, the time in a zone the tunnel lies over is short");
            out << row;
        }
        for (const int pause : {500, 1000, 2000}) {
            TrackingScene::Options scene = putIn(1000, 0, pace);
            scene.covers = {tunnel};
            Timing timing = cameraTiming(Rhythm::Steady, 25);
            // The camera gives nothing while the mouse comes out of the tunnel.
            const int out1 = cameOut(scene, 1000);
            timing.camera.drops = {{out1 - pause / 2, pause}};
            Scene row = make(QString::asprintf("the camera pauses %d ms while the mouse comes "
                                               "out of a tunnel at %g px/s",
                                               pause, pace),
                             scene, timing, 16000, 1100);
            if (pace > 300)
                row.knownFault = runningFast;
            out << row;
        }
    }
    // A slow mouse under a shelter, one frame in three lost.
    TrackingScene::Options slow = putIn(1000, 0, 20);
    slow.covers = {QRectF(0.4, 0.58, 0.2, 0.26)};
    out << make("the mouse walks under a shelter at 20 px/s, 1 frame in 3 lost", slow, dropping(3),
                30000, 1100);
    // The camera pauses while the mouse runs in the open.
    for (const int pause : {500, 1000, 2000}) {
        Timing timing = cameraTiming(Rhythm::Steady, 25);
        timing.camera.drops = {{4000, pause}};
        out << make(QString::asprintf("the camera pauses %d ms while the mouse runs", pause),
                    mouse(), timing, 12000, 500);
    }
}

// A mouse seen going its way (walking at 3 px/s or running at 150 px/s) that then rests long
// under a lid and on after it is lifted, or on a wet patch that shimmers, or that hides in a
// nest box while a thing of its size is slid across the arena and left there; every frame
// given or one in 2-4 lost as a loaded computer loses them. The page says nothing of the
// animal seen moving before, and what moved only while it hid is not taken for it when it
// comes out; where the tracker follows something else all the same, the page says so.
void seenMoving(QList<Scene>& out)
{
    const Timing steady = cameraTiming(Rhythm::Steady, 25);
    for (const double pace : {3.0, 150.0}) {
        for (const int every : {0, 2, 3, 4}) {
            QString how = QString::asprintf(", going at %g px/s", pace);
            if (every)
                how += QString::asprintf(", 1 frame in %d lost", every);
            const Timing timing = every ? dropping(every) : steady;
            // Put in at 1 s, it goes its way for 4 s, rests 14 s and goes on.
            TrackingScene::Options lid = putIn(1000, 0, pace);
            lid.rests = {{5000, 14000}};
            const QPointF at = TrackingScene::centre(5000, lid);
            lid.things = {{disk(at, 60, lid.size), 120, 6000, 5000, {}, false, true}};
            Scene lidRow = make("a lid lies 5 s on the mouse resting 14 s" + how, lid, timing,
                                22000, 1100);
            lidRow.noticeOfOtherMs = NoticeOfOtherMs;
            out << lidRow;
            // The same lid slid off it over 0.8 s: the mouse comes out of it a part at a time.
            TrackingScene::Options slidOff = lid;
            slidOff.things = {{disk(at, 60, lid.size), 120, 6000, 4000, {}, false, true},
                              {disk(at, 60, lid.size), 120, 10000, 1000, QPointF(0.0002, 0.0001),
                               false, true, 800}};
            Scene slidOffRow = make("a lid lies 4 s on the mouse resting 14 s and is slid off"
                                        + how,
                                    slidOff, timing, 22000, 1100);
            slidOffRow.noticeOfOtherMs = NoticeOfOtherMs;
            out << slidOffRow;
            TrackingScene::Options wet = putIn(1000, 0, pace);
            wet.rests = {{5000, 14000}};
            wet.shimmer.centre = QPointF(at.x() / wet.size.width(), at.y() / wet.size.height());
            wet.shimmer.radius = 40;
            Scene wetRow = make("a mouse rests 14 s on a shimmering wet patch" + how, wet, timing,
                                22000, 1100);
            wetRow.noticeOfOtherMs = NoticeOfOtherMs;
            if (pace < 100 && every)
                wetRow.knownFault = QStringLiteral(
                    "with frames lost, the shimmer cuts the slow mouse out for stretches of its "
                    "rest");
            out << wetRow;
            // Into the nest box at 4 s for 6 s; the thing is slid across from 6 s to 6.8 s.
            TrackingScene::Options slid = putIn(1000, 0, pace);
            slid.excursions = {{4000, 700, 6000, QPointF(0.09, 0.12)}};
            slid.things = {{disk(QPointF(560, 400), 24, slid.size), 50, 6000, Always,
                            QPointF(-0.0006, -0.0003), true, false, 800}};
            Scene slidRow = make("a thing of its size is slid across while the mouse hides" + how,
                                 slid, timing, 20000, 1100);
            slidRow.noticeOfOtherMs = NoticeOfOtherMs;
            if (pace > 100 && every == 2)
                slidRow.knownFault = QStringLiteral(
                    "the thing, kept apart from the floor while the mouse hid, is still there when "
                    "the mouse comes out and runs over it: the still thing is followed a while");
            out << slidRow;
        }
    }
}

// Where something went while the mouse was out of sight, the mouse itself may rest later: a
// thing of its size slid, while the mouse hides, to where the mouse stops after it comes out
// (walking at 3 px/s it stops as it comes out, running at 150 px/s a second later); a lid slid
// off the resting mouse at 60 fps; a bar across the arena the mouse runs under and comes out
// of beyond where it went under, one frame in two lost, resting soon after. Nothing went on
// from where the mouse rests, and it came into view as soon as it could: the page says nothing
// of it.
void restsWhereThingsWent(QList<Scene>& out)
{
    const struct
    {
        double pace;
        int every;
    } slidRows[] = {{3, 0}, {3, 3}, {150, 3}};
    for (const auto& row : slidRows) {
        TrackingScene::Options slid = putIn(1000, 0, row.pace);
        slid.excursions = {{4000, 700, 6000, QPointF(0.09, 0.12)}};
        const int restAt = row.pace > 100 ? 12500 : 14000;
        const QPointF left = TrackingScene::centre(restAt, slid);
        // Slid over 0.8 s from down and to the right of there.
        const QPointF from = left + QPointF(0.0006 * 640 * 800, 0.0003 * 480 * 800);
        slid.things = {{disk(from, 24, slid.size), 50, 6000, Always, QPointF(-0.0006, -0.0003),
                        true, false, 800}};
        slid.rests = {{restAt, 15000}};
        QString name = QString::asprintf("a thing of its size is slid while the mouse hides to "
                                         "where it rests later, going at %g px/s",
                                         row.pace);
        if (row.every)
            name += QString::asprintf(", 1 frame in %d lost", row.every);
        Scene made = make(name, slid,
                          row.every ? dropping(row.every) : cameraTiming(Rhythm::Steady, 25),
                          restAt + 18000, 1100);
        made.noticeOfOtherMs = NoticeOfOtherMs;
        if (row.pace < 100)
            made.knownFault = QStringLiteral("the thing slid in while the mouse hides is followed "
                                             "in its stead until the mouse is back");
        out << made;
    }
    TrackingScene::Options lid = mouse();
    lid.rests = {{2000, 14000}};
    const QPointF at = TrackingScene::centre(2000, lid);
    lid.things = {{disk(at, 60, lid.size), 120, 4000, 4000, {}, false, true},
                  {disk(at, 60, lid.size), 120, 8000, 1000, QPointF(0.0002, 0.0001), false, true,
                   800}};
    out << make("a lid lies 4 s on the resting mouse and is slid off, at 60 fps", lid,
                cameraTiming(Rhythm::Steady, 60), 20000, 500);
    for (const int restAfter : {300, 1000, 2500}) {
        TrackingScene::Options bar = mouse();
        bar.covers = {QRectF(0.44, 0, 0.12, 1)};
        // The first time after 2 s the mouse is out in full from under the bar.
        int cameOut = -1;
        bool under = false;
        for (int t = 2000; t < 20000 && cameOut < 0; t += 5) {
            const double share = TrackingScene::visibleShare(t, bar);
            under = under || share == 0;
            if (under && share >= 1.0)
                cameOut = t;
        }
        bar.rests = {{cameOut + restAfter, 12000}};
        out << make(QString::asprintf("the mouse runs under a bar across the arena and rests "
                                      "%d ms after it comes out, 1 frame in 2 lost",
                                      restAfter),
                    bar, dropping(2), cameOut + restAfter + 14000, 500);
    }
}

// A mouse put in going at pace rests; the hand comes down on it at 4 s, carries it for 1 s from
// 5 s and lifts at 7 s; far is how far it was carried.
TrackingScene::Options carriedOff(double pace, double* far = nullptr)
{
    TrackingScene::Options carried = putIn(1000, 0, pace);
    carried.rests = {{2000, 3000}, {6000, 12000}};
    const QPointF from = TrackingScene::centre(5000, carried);
    const QPointF to = TrackingScene::centre(6000, carried);
    const QPointF drift((to.x() - from.x()) / carried.size.width() / 1000,
                        (to.y() - from.y()) / carried.size.height() / 1000);
    carried.things = {{disk(from, 55, carried.size), 110, 4000, 1000, {}, true, true},
                      {disk(from, 55, carried.size), 110, 5000, 2000, drift, true, true, 1000}};
    if (far)
        *far = std::hypot(to.x() - from.x(), to.y() - from.y());
    return carried;
}

// The animal out of sight where it was lost, then seen there again or a little off: what is seen
// of it then appeared while it was lost, and is the animal all the same. A mouse that sits on
// 10-60 s after a lid is lifted off it or a hand leaves it; a larva crawling 0.5-5 px/s under a
// lid; a mouse the hand lying on it carries 80 or 200 px off and sets down; a mouse minutes in the
// nest box that comes out over 5 s; light falling to 70 % or the camera shaking while it is out of
// sight; and many things set down one after another while it hides a minute, or one while it
// hides 10 s.
void heldApart(QList<Scene>& out)
{
    const Timing steady = cameraTiming(Rhythm::Steady, 25);
    for (const int sit : {10000, 30000, 60000}) {
        TrackingScene::Options lid = mouse();
        lid.rests = {{2000, 6000 + sit}};
        const QPointF at = TrackingScene::centre(2000, lid);
        lid.things = {{disk(at, 60, lid.size), 120, 3000, 5000, {}, false, true}};
        out << make(QString::asprintf("a lid lies 5 s on the resting mouse, which sits %d s after",
                                      sit / 1000),
                    lid, steady, 8000 + sit + 4000, 500);
        TrackingScene::Options hand = mouse();
        hand.rests = {{2000, 10000 + sit}};
        hand.arms = {{3000, 3800, 10800, 11600, 90, 95, true, 2000, 40}};
        out << make(QString::asprintf("a hand lies 7 s on the resting mouse, which sits %d s after",
                                      sit / 1000),
                    hand, steady, 12000 + sit + 4000, 500);
    }
    TrackingScene::Options shade = mouse();
    shade.rests = {{2000, 30000}};
    const QPointF shadeAt = TrackingScene::centre(2000, shade);
    shade.shadows = {{disk(shadeAt, 50, shade.size), 0.25, 3000, 8000}};
    out << make("a deep shadow lies 8 s on the resting mouse, which sits 20 s after", shade, steady,
                36000, 500);
    for (const double pace : {0.5, 2.0, 5.0}) {
        TrackingScene::Options larva = putIn(1000, 0, pace, 0.002);
        const QPointF at = TrackingScene::centre(6000, larva);
        larva.things = {{disk(at, 30, larva.size), 120, 6000, 8000, {}, false, true}};
        out << make(QString::asprintf("a larva at %g px/s is under a lid for 8 s", pace), larva,
                    steady, 30000, 1100);
    }
    for (const double pace : {80.0, 200.0}) {
        double far = 0;
        const TrackingScene::Options carried = carriedOff(pace, &far);
        out << make(QString::asprintf("a hand carries the resting mouse %.0f px and sets it down",
                                      far),
                    carried, steady, 22000, 1100);
    }
    TrackingScene::Options nest = mouse();
    nest.excursions = {{2500, 5000, 120000, QPointF(0.09, 0.12)}};
    out << make("two minutes in the nest box, coming out over 5 s", nest, steady, 140000, 500);
    TrackingScene::Options dim = hiding(8000);
    dim.shadows = {{QRectF(0, 0, 1, 1), 0.7, 4000, Always}};
    out << make("the light falls to 70 % while the mouse hides 8 s", dim, steady, 16000, 500);
    TrackingScene::Options shaken = hiding(8000);
    shaken.shake = 3;
    shaken.shakeUntil = 11000;
    out << make("the camera shakes until the mouse is out of 8 s in the nest box", shaken, steady,
                16000, 500);
    TrackingScene::Options many = hiding(60000);
    for (int i = 0; i < 40; ++i) {
        const QPointF at(0.3 + 0.6 * ((i * 7) % 10) / 10.0, 0.3 + 0.6 * ((i * 3) % 8) / 8.0);
        many.things.append({disk(QPointF(at.x() * 640, at.y() * 480), 14, many.size), 60,
                            4000 + 1400 * i, Always, {}, true, false});
    }
    Scene manyRow = make("40 things set down one by one while the mouse hides a minute", many,
                         steady, 75000, 500);
    out << manyRow;
    // Fewer things on its path: 1, 3 and 10 of the 40 above.
    for (const int count : {1, 3, 10}) {
        TrackingScene::Options few = hiding(60000);
        few.things = many.things.mid(0, count);
        out << make(QString::asprintf("%d things set down on its path while the mouse hides a "
                                      "minute",
                                      count),
                    few, steady, 75000, 500);
    }
    // One set down on its path while it hides 10 s.
    TrackingScene::Options shortHide = hiding(10000);
    shortHide.things = many.things.mid(0, 1);
    out << make("a thing set down on its path while the mouse hides 10 s", shortHide, steady, 22000,
                500);
    // The same off the animal's path, along the right and bottom edges: left there, or each
    // taken away again after 20 s over eight minutes of hiding.
    const auto edgeSpot = [](int i) {
        const int spot = i % 28;
        return spot < 16 ? QPointF((0.2 + 0.047 * spot) * 640, 0.95 * 480)
                         : QPointF(0.95 * 640, (0.2 + 0.062 * (spot - 16)) * 480);
    };
    TrackingScene::Options edges = hiding(60000);
    for (int i = 0; i < 28; ++i)
        edges.things.append({disk(edgeSpot(i), 12, edges.size), 60, 4000 + 2000 * i, Always, {},
                             true, false});
    out << make("28 things set down by the walls while the mouse hides a minute", edges, steady,
                75000, 500);
    TrackingScene::Options churn = hiding(480000);
    for (int i = 0; i < 120; ++i)
        churn.things.append({disk(edgeSpot(i), 12, churn.size), 60, 4000 + 4000 * i, 20000, {},
                             true, false});
    out << make("120 things set down and taken away by the walls while the mouse hides 8 min",
                churn, steady, 495000, 500);
}

// A mouse put in by a hand at every pace, straight off or after a sit of up to a minute, into
// an empty arena, after the hand set an object down and left, or after something else ran
// about and out of the picture; every frame given, or one in three lost as a loaded computer
// loses them: checked from when the hand that put it in is gone. Until the mouse moves, the
// object and the mouse are two still things a hand set down, and nothing the camera sees yet
// tells which is the animal. What ran out of the picture is no longer in the arena: the mouse
// put in after it is the animal from when it is seen, however long it stays still.
void putInTable(QList<Scene>& out, int lost)
{
    enum Before { Nothing, Object, RanOut };
    for (const Before before : {Nothing, Object, RanOut}) {
        for (const int sit : {0, 3000, 10000, 60000}) {
            for (const double pace : {0.0, 0.5, 1.0, 2.0, 5.0, 20.0, 200.0}) {
                // A sit before no walk at all is the same scene.
                if (sit > 0 && pace == 0)
                    continue;
                const int put = before == Nothing ? 2000 : 4000;
                TrackingScene::Options scene = putIn(put, sit, pace);
                scene.arms = {puttingHand(put)};
                QString name =
                    QString::asprintf("put in, sits %d s, walks at %g px/s", sit / 1000, pace);
                if (before == Object) {
                    scene.things = {
                        {disk(QPointF(160, 360), 24, scene.size), 60, 1500, Always, {}, true}};
                    scene.arms.prepend(
                        {500, 1500, 1700, 2500, 70, 95, false, -1, 0, QPointF(0.25, 0.75)});
                    name += QStringLiteral(", an object set down first");
                } else if (before == RanOut) {
                    scene.movers = {
                        {0, 1200, QPointF(0.3, 0.3), QPointF(-0.1, 0.3), 1200, 12, 60}};
                    name += QStringLiteral(", after a small thing ran out");
                }
                if (lost)
                    name += QString::asprintf(", 1 frame in %d lost", lost);
                Scene row = make(name, scene,
                                 lost ? dropping(lost) : cameraTiming(Rhythm::Steady, 25),
                                 put + sit + 5000, put + 1300);
                // Longer sits only stretch the shorter ones: the bench runs them.
                row.inSuite = sit <= 3000;
                // Until the mouse has gone a few pixels, the object followed first keeps the
                // track (a few more when frames are lost).
                if (before == Object && (sit > 0 || pace < 5 || (lost && pace < 20)))
                    row.knownFault = QStringLiteral(
                        "the object set down first is followed until the mouse put in after it "
                        "moves: two still things a hand set down are not told apart");
                out << row;
            }
        }
    }
}

// The mouse at the picture's border: its figure eight reaches the top edge (at 2.55 s, a
// quarter of its lap in) or runs past it for a moment (climbing the rim), every frame given
// or one in 2-6 lost, at 5-60 fps. Where it rests against the edge, a hand or a lid lies on
// it or the camera shakes; where it is out, a thing is set down or slid across, or light
// travels, before it comes back.
void border(QList<Scene>& out)
{
    const Timing steady = cameraTiming(Rhythm::Steady, 25);
    const auto atEdge = [](double reach) {
        TrackingScene::Options scene = mouse();
        scene.reach.setY(reach);
        return scene;
    };
    // At 2.55 s the top of its path: the mouse's top at the edge (0.46), or all of it out of
    // the picture for about a fifth of a second (0.55).
    const int top = 2550;
    // It rests against the edge, a hand lies on it for 7 s, and it stays a moment more before
    // it runs on.
    for (const int every : {0, 2, 3, 6}) {
        TrackingScene::Options hand = atEdge(0.46);
        hand.rests = {{top, 10000}};
        hand.arms = {{3500, 4300, 11300, 12100, 90, 95, true, top, 40}};
        QString name = QStringLiteral("a hand lies 7 s on the mouse resting at the edge");
        if (every)
            name += QString::asprintf(", 1 frame in %d lost", every);
        Scene row = make(name, hand, every ? dropping(every) : steady, 16000, 500);
        row.knownFault = QStringLiteral(
            "every frame is right, but the record keeps time in the mouse's zone while the hand "
            "hides all of it");
        row.inSuite = every == 0 || every == 3;
        out << row;
    }
    TrackingScene::Options lid = atEdge(0.46);
    lid.rests = {{top, 12000}};
    lid.things = {{disk(TrackingScene::centre(top, lid), 60, lid.size), 120, 4000, 5000, {},
                   false, true}};
    out << make("a lid over the mouse resting at the edge for 5 s", lid, steady, 16000, 500);
    for (const int shake : {3, 8}) {
        TrackingScene::Options shaken = atEdge(0.46);
        shaken.rests = {{top, 10000}};
        shaken.shake = shake;
        shaken.shakeUntil = 7000;
        Scene row = make(QString::asprintf("the camera shakes %d px while the mouse rests at "
                                           "the edge",
                                           shake),
                         shaken, steady, 15000, 500);
        row.inSuite = shake == 8;
        out << row;
    }
    TrackingScene::Options shadow = atEdge(0.46);
    shadow.rests = {{top, 8000}};
    shadow.shadows = {{QRectF(0.55, 0, 0.4, 0.3), 0.6, 4000, 1500}};
    out << make("a shadow falls over the mouse resting at the edge", shadow, steady, 14000, 500);
    // Out over the rim for a moment on every lap, with frames lost and at other rates.
    for (const int every : {0, 2, 3, 6}) {
        QString name = QStringLiteral("the mouse runs out over the top edge and back");
        if (every)
            name += QString::asprintf(", 1 frame in %d lost", every);
        Scene row = make(name, atEdge(0.55), every ? dropping(every) : steady, 14000, 500);
        row.inSuite = every == 0 || every == 3;
        out << row;
    }
    for (const double fps : {5.0, 60.0}) {
        Scene row = make(QString::asprintf("the mouse runs out over the top edge and back, at %g "
                                           "fps",
                                           fps),
                         atEdge(0.55), cameraTiming(Rhythm::Steady, fps), 14000, 500);
        row.inSuite = false;
        out << row;
    }
    // Out over the rim longer (it stays out 3 s), while something happens in the arena.
    TrackingScene::Options away = atEdge(0.55);
    away.rests = {{top, 3000}};
    TrackingScene::Options slid = away;
    slid.things = {{disk(QPointF(560, 400), 24, slid.size), 50, 2700, Always,
                    QPointF(-0.0006, -0.0003), true, false, 800}};
    Scene slidRow = make("a thing of its size is slid across while the mouse is out over the "
                         "edge",
                         slid, steady, 12000, 500);
    slidRow.knownFault = QStringLiteral(
        "a thing slid across while the mouse is out of the picture is followed in its stead until "
        "the mouse is back where it went out");
    out << slidRow;
    TrackingScene::Options set = away;
    set.things = {{disk(QPointF(160, 360), 24, set.size), 60, 3600, Always, {}, true}};
    set.arms = {{2700, 3600, 3700, 4500, 70, 95, false, -1, 0, QPointF(0.25, 0.75)}};
    Scene setRow = make("a hand sets an object down while the mouse is out over the edge", set,
                        steady, 12000, 500);
    setRow.knownFault = QStringLiteral(
        "a thing a hand sets down while the mouse is out of the picture is followed as the first "
        "thing put in, until the mouse is back and moves");
    out << setRow;
    TrackingScene::Options reflection = away;
    reflection.texture = 12;
    reflection.shadows = {{QRectF(0.75, 0.7, 0.1, 0.13), 1.35, 2700, 4000,
                           QPointF(-0.00015, -0.00008)}};
    out << make("a reflection travels over bedding while the mouse is out over the edge",
                reflection, steady, 12000, 500);
    TrackingScene::Options lamp = away;
    lamp.shadows = {{FifthOfTheFloor, 1.3, 2800, 4000}};
    Scene lampRow = make("a lamp lights a fifth of the floor while the mouse is out over the edge",
                         lamp, steady, 12000, 500);
    lampRow.knownFault = QStringLiteral(
        "a lamp that lights part of the floor while the mouse is out of the picture, before "
        "anything else has moved, is taken for the animal");
    out << lampRow;
    TrackingScene::Options second = away;
    second.movers = {{2700, 2500, QPointF(0.7, 0.7), QPointF(0.8, 0.8), 1200, 12, 60}};
    Scene secondRow = make("a small thing moves while the mouse is out over the edge", second,
                           steady, 12000, 500);
    secondRow.knownFault = QStringLiteral(
        "a small thing that moves while the mouse is out of the picture is followed in its stead");
    out << secondRow;
}

// Something else keeps moving in the arena the whole time (a ball rolling to and fro, a small
// thing creeping, a second mouse) while the mouse hides, rests under a lid or a hand, rests on a
// wet patch with frames lost, sits as the light falls or the camera shakes, or comes out beside
// a thing set down while it hid and sits there: the mouse stays the one followed, and where the
// tracker follows the other all the same, the page says so.
void othersMoving(QList<Scene>& out)
{
    const Timing steady = cameraTiming(Rhythm::Steady, 25);
    struct Other
    {
        const char* what;
        TrackingScene::Mover mover;
    };
    const Other others[] = {
        {"a ball rolls to and fro",
         {3000, Always, QPointF(0.6, 0.88), QPointF(0.95, 0.55), 1500, 10, 60}},
        {"a small thing creeps at 5 px/s",
         {3000, Always, QPointF(0.62, 0.9), QPointF(0.9, 0.9), 36000, 8, 60}},
        {"a second mouse walks at 20 px/s",
         {3000, Always, QPointF(0.55, 0.9), QPointF(0.95, 0.9), 12800, 16, 50}},
    };
    for (const Other& other : others) {
        for (const int every : {0, 3}) {
            const QString how = QString(", ") + other.what
                                + (every ? QString::asprintf(", 1 frame in %d lost", every)
                                         : QString());
            const Timing timing = every ? dropping(every) : steady;
            const auto row = [&](const QString& name, const TrackingScene::Options& scene,
                                 int durationMs) {
                Scene made = make(name + how, scene, timing, durationMs, 1100);
                made.noticeOfOtherMs = NoticeOfOtherMs;
                out << made;
            };
            TrackingScene::Options nest = putIn(1000, 0, 150);
            nest.movers = {other.mover};
            nest.excursions = {{4000, 700, 6000, QPointF(0.09, 0.12)}};
            row("the mouse hides 6 s in the nest box", nest, 18000);
            // Back on its path at 11.4 s, it sits 10 s beside what was set down while it hid.
            TrackingScene::Options beside = nest;
            beside.rests = {{11400, 10000}};
            const QPointF sits = TrackingScene::centre(11400, beside);
            beside.things = {{disk(sits + QPointF(40, 0), 14, beside.size), 50, 6000, Always, {},
                              true}};
            row("the mouse comes out of the nest box and sits 10 s beside a thing set down "
                "meanwhile",
                beside, 25000);
            TrackingScene::Options lid = putIn(1000, 0, 150);
            lid.movers = {other.mover};
            lid.rests = {{5000, 14000}};
            const QPointF at = TrackingScene::centre(5000, lid);
            lid.things = {{disk(at, 60, lid.size), 120, 6000, 5000, {}, false, true}};
            row("a lid lies 5 s on the mouse resting 14 s", lid, 22000);
            TrackingScene::Options hand = lid;
            hand.things.clear();
            hand.arms = {{6000, 6800, 12800, 13600, 90, 95, true, 5000, 40}};
            row("a hand lies 7 s on the mouse resting 14 s", hand, 22000);
            TrackingScene::Options wet = lid;
            wet.things.clear();
            wet.shimmer.centre = QPointF(at.x() / wet.size.width(), at.y() / wet.size.height());
            wet.shimmer.radius = 40;
            row("a mouse rests 14 s on a shimmering wet patch", wet, 22000);
            TrackingScene::Options dim = lid;
            dim.things.clear();
            dim.shadows = {{QRectF(0, 0, 1, 1), 0.7, 7000, Always}};
            row("the light falls to 70 % while the mouse rests 14 s", dim, 22000);
            TrackingScene::Options shaken = lid;
            shaken.things.clear();
            shaken.shake = 3;
            shaken.shakeUntil = 12000;
            row("the camera shakes while the mouse rests 14 s", shaken, 22000);
            TrackingScene::Options walker = lid;
            walker.things.clear();
            walker.texture = 12;
            walker.shadows = {
                {QRectF(0.7, 0.0, 0.25, 0.3), 0.7, 7000, 6000, QPointF(-0.00008, 0.00005)}};
            row("someone's shadow walks across bedding while the mouse rests 14 s", walker, 22000);
            TrackingScene::Options flickering = lid;
            flickering.things.clear();
            flickering.texture = 12;
            for (int t = 6000; t < 19000; t += 240)
                flickering.flashes << t;
            row("a lamp flickers over bedding while the mouse rests 14 s", flickering, 22000);
            TrackingScene::Options glint = nest;
            glint.texture = 12;
            glint.shadows = {{QRectF(0.75, 0.7, 0.1, 0.13), 1.35, 6000, 4000,
                              QPointF(-0.00015, -0.00008)}};
            glint.rests = {{11400, 10000}};
            row("a reflection travels over bedding while the mouse hides, then it sits 10 s", glint,
                25000);
            // Put in only after the mouse went out of sight: the lid slid off it while it rests on,
            // a hand carrying it elsewhere and setting it down, the wet patch cutting it out.
            TrackingScene::Mover late = other.mover;
            late.from = 12000;
            for (const double pace : {3.0, 150.0}) {
                TrackingScene::Options slidOff = putIn(1000, 0, pace);
                slidOff.rests = {{5000, 14000}};
                const QPointF under = TrackingScene::centre(5000, slidOff);
                slidOff.things = {{disk(under, 60, slidOff.size), 120, 6000, 4000, {}, false, true},
                                  {disk(under, 60, slidOff.size), 120, 10000, 1000,
                                   QPointF(0.0002, 0.0001), false, true, 800}};
                slidOff.movers = {late};
                row(QString::asprintf("a lid lies 4 s on the mouse resting 14 s at %g px/s and is "
                                      "slid off, then put in",
                                      pace),
                    slidOff, 22000);
            }
            TrackingScene::Options carried = carriedOff(80);
            late.from = 9000;
            carried.movers = {late};
            row("a hand carries the resting mouse and sets it down, then put in", carried, 22000);
            // A larva crawling on under a lid for 8 s, or lost a moment to the camera's pause.
            for (const double pace : {1.0, 5.0}) {
                TrackingScene::Options larva = putIn(1000, 0, pace, 0.002);
                const QPointF crawls = TrackingScene::centre(6000, larva);
                larva.things = {{disk(crawls, 30, larva.size), 120, 6000, 8000, {}, false, true}};
                TrackingScene::Mover afterLid = other.mover;
                afterLid.from = 16000;
                larva.movers = {afterLid};
                row(QString::asprintf("a larva at %g px/s is under a lid for 8 s, then put in",
                                      pace),
                    larva, 30000);
                TrackingScene::Options paused = putIn(1000, 0, pace, 0.002);
                paused.movers = {afterLid};
                Scene pausedRow = make(QString::asprintf("the camera pauses 2 s over a larva at %g "
                                                         "px/s, then put in",
                                                         pace)
                                           + how,
                                       paused, timing, 30000, 1100);
                pausedRow.timing.camera.drops = {{8000, 2000}};
                pausedRow.noticeOfOtherMs = NoticeOfOtherMs;
                out << pausedRow;
            }
            TrackingScene::Options wetLate = wet;
            wetLate.movers = {late};
            row("a mouse rests 14 s on a shimmering wet patch, then put in", wetLate, 22000);
            TrackingScene::Options larva = putIn(1000, 0, 2);
            larva.movers = {other.mover};
            row("a mouse put in walks at 2 px/s", larva, 20000);
            TrackingScene::Options freeze = putIn(1000, 10000, 150);
            freeze.movers = {other.mover};
            row("a mouse put in freezes 10 s", freeze, 16000);
        }
    }
}

// A disk of `radius` round `at` lying from `from` for `still`, then going each leg (camera
// pixels over milliseconds) in turn and lying where it got to for `lie`: a lid or a hand that
// moves as a whole.
struct Leg
{
    int ms = 0;
    QPointF by;
};

QList<TrackingScene::Thing> goesAlong(QPointF at, double radius, int level, bool above, int from,
                                      int still, const QList<Leg>& legs, int lie,
                                      const QSize& size)
{
    QList<TrackingScene::Thing> made;
    made.append({disk(at, radius, size), level, from, still, {}, true, above});
    int t = from + still;
    for (const Leg& leg : legs) {
        const QPointF drift(leg.by.x() / size.width() / leg.ms, leg.by.y() / size.height() / leg.ms);
        made.append({disk(at, radius, size), level, t, leg.ms, drift, true, above, leg.ms});
        at += leg.by;
        t += leg.ms;
    }
    if (lie > 0)
        made.append({disk(at, radius, size), level, t, lie, {}, true, above});
    return made;
}

QPointF inFrame(const QPointF& point, const QSize& size)
{
    return QPointF(std::clamp(point.x() / size.width(), 0.05, 0.95),
                   std::clamp(point.y() / size.height(), 0.05, 0.95));
}

// What lay over the resting animal goes elsewhere as a whole while the animal stays, or the
// animal goes off another way: a lid slid off and left beside it, slid back and forth or round
// and lifted far off, a hand that slides off while the mouse runs the other way or stays
// under bedding, a shadow or a lamp's light that passes on, the camera shaking or pausing
// meanwhile, something else passing under the lid or where it goes; a hand that carries the
// mouse and goes back past where it took it before it lifts, the mouse set down freezing
// 30-60 s; a larva under a lid slid off it; the tunnel and the shelter at other paces.
void coversMove(QList<Scene>& out)
{
    const Timing steady = cameraTiming(Rhythm::Steady, 25);
    // Resting from 5 s for restMs, going at pace before and after.
    const auto resting = [](double pace, int restMs) {
        TrackingScene::Options scene = putIn(1000, 0, pace);
        scene.rests = {{5000, restMs}};
        return scene;
    };
    const auto unit = [](const QPointF& v) { return v / std::max(1e-9, std::hypot(v.x(), v.y())); };
    struct Other
    {
        const char* what;
        TrackingScene::Mover mover;
    };
    const Other others[] = {
        {"", {}},
        {", a ball rolls there", {3000, Always, {}, {}, 1500, 10, 60}},
        {", a second mouse walks there", {3000, Always, {}, {}, 12800, 16, 50}},
    };
    for (const int every : {0, 3}) {
        const QString lost = every ? QString::asprintf(", 1 frame in %d lost", every) : QString();
        const Timing timing = every ? dropping(every) : steady;
        const auto row = [&](const QString& name, const TrackingScene::Options& scene,
                             int durationMs, const Timing& how) {
            Scene made = make(name + lost, scene, how, durationMs, 1100);
            made.noticeOfOtherMs = NoticeOfOtherMs;
            out << made;
        };
        for (const Other& other : others) {
            const QString with = QString::fromLatin1(other.what);
            const auto passing = [&](TrackingScene::Options& scene, const QPointF& a,
                                     const QPointF& b) {
                if (!*other.what)
                    return;
                TrackingScene::Mover mover = other.mover;
                mover.start = inFrame(a, scene.size);
                mover.end = inFrame(b, scene.size);
                scene.movers = {mover};
            };
            // The lid is slid 150 px off and left lying there; the mouse sits 10 s more.
            TrackingScene::Options slid = resting(150, 17000);
            const QPointF at = TrackingScene::centre(5000, slid);
            slid.things = goesAlong(at, 60, 120, true, 6000, 4000, {{800, {150, 0}}}, 30000,
                                    slid.size);
            passing(slid, at + QPointF(150, -110), at + QPointF(150, 110));
            row("a lid is slid 150 px off the resting mouse and left there" + with, slid, 26000,
                timing);
            // Something passes under the lid while it lies on the mouse.
            TrackingScene::Options under = resting(150, 14000);
            under.things = goesAlong(at, 60, 120, true, 6000, 5000, {}, 0, under.size);
            passing(under, at - QPointF(170, 0), at + QPointF(170, 0));
            if (*other.what)
                row("a lid lies 5 s on the mouse resting 14 s" + with + " under the lid", under,
                    22000, timing);
            // The hand lying on it slides off one way as the mouse runs off the other.
            TrackingScene::Options hand = resting(150, 3000);
            const QPointF runs = unit(TrackingScene::centre(8200, hand) - at);
            hand.things = goesAlong(at, 55, 110, true, 5600, 2400, {{1000, -200 * runs}}, 0,
                                    hand.size);
            const QPointF side(-runs.y(), runs.x());
            passing(hand, at - 200 * runs - 90 * side, at - 200 * runs + 90 * side);
            row("a hand on the resting mouse slides off as it runs the other way" + with, hand,
                18000, timing);
        }
        TrackingScene::Options slidBase = resting(150, 17000);
        const QPointF at = TrackingScene::centre(5000, slidBase);
        // Back and forth, then lifted on the far side; round and lifted half way round again.
        TrackingScene::Options toFro = resting(150, 17000);
        toFro.things = goesAlong(at, 60, 120, true, 6000, 2000,
                                 {{600, {120, 0}}, {600, {-120, 0}}, {600, {120, 0}},
                                  {1200, {-240, 0}}},
                                 600, toFro.size);
        row("a lid slides back and forth over the resting mouse and is lifted", toFro, 26000,
            timing);
        TrackingScene::Options round = resting(150, 17000);
        QList<Leg> legs;
        for (int i = 0; i < 12; ++i) {
            const double a0 = 2 * M_PI * i / 8, a1 = 2 * M_PI * (i + 1) / 8;
            legs.append({300, 90 * QPointF(std::cos(a1) - std::cos(a0), std::sin(a1) - std::sin(a0))});
        }
        round.things = goesAlong(at, 60, 120, true, 6000, 2000, legs, 500, round.size);
        row("a lid goes round over the resting mouse and is lifted on the far side", round, 26000,
            timing);
        // The hand on it slides off while it stays under bedding.
        TrackingScene::Options bedding = resting(150, 14000);
        bedding.texture = 12;
        bedding.things = goesAlong(at, 55, 110, true, 5600, 3000, {{1000, {0, 200}}}, 0,
                                   bedding.size);
        row("a hand on the mouse resting on bedding slides off and it stays", bedding, 22000,
            timing);
        // A deep shadow lies on it and passes on; a lamp's light passes over a hand on it.
        TrackingScene::Options shade = resting(150, 14000);
        shade.shadows = {{disk(at, 50, shade.size), 0.25, 6000, 5000,
                          QPointF(200.0 / 640 / 5000, 0)}};
        row("a deep shadow lies on the resting mouse and passes on", shade, 22000, timing);
        TrackingScene::Options lamp = resting(150, 14000);
        lamp.arms = {{6000, 6800, 12800, 13600, 90, 95, true, 5000, 40}};
        lamp.shadows = {{disk(at - QPointF(100, 0), 70, lamp.size), 1.4, 7000, 5000,
                         QPointF(200.0 / 640 / 5000, 0)}};
        row("a lamp's light passes over a hand lying on the resting mouse", lamp, 22000, timing);
        TrackingScene::Options shaken = lamp;
        shaken.shadows.clear();
        shaken.shake = 8;
        shaken.shakeUntil = 14000;
        row("the camera shakes 8 px while a hand lies on the resting mouse", shaken, 22000, timing);
        TrackingScene::Options slidShaken = resting(150, 17000);
        slidShaken.things = goesAlong(at, 60, 120, true, 6000, 4000, {{800, {150, 0}}}, 30000,
                                      slidShaken.size);
        slidShaken.shake = 3;
        slidShaken.shakeUntil = 13000;
        row("the camera shakes 3 px while a lid is slid off the resting mouse", slidShaken, 26000,
            timing);
        Timing paused = timing;
        paused.camera.drops = {{9600, 2000}};
        row("the camera pauses 2 s while a lid is slid off the resting mouse", slidShaken, 26000,
            paused);
        // Carried 80 px, set down, and the hand goes back past where it took it before it lifts.
        TrackingScene::Options back = carriedOff(80);
        const QPointF from = TrackingScene::centre(5000, back);
        const QPointF to = TrackingScene::centre(6000, back);
        back.things = goesAlong(from, 55, 110, true, 4000, 1000,
                                {{1000, to - from}, {1200, 2 * (from - to)}}, 300, back.size);
        row("a hand carries the resting mouse 80 px and goes back past where it took it", back,
            22000, timing);
        for (const int freeze : {30000, 60000}) {
            TrackingScene::Options carried = carriedOff(80);
            carried.rests = {{2000, 3000}, {6000, freeze}};
            row(QString::asprintf("a hand carries the resting mouse 80 px and it freezes %d s",
                                  freeze / 1000),
                carried, freeze + 10000, timing);
        }
        for (const double pace : {0.5, 2.0, 5.0}) {
            TrackingScene::Options larva = putIn(1000, 0, pace, 0.002);
            const QPointF crawls = TrackingScene::centre(6000, larva);
            larva.things = goesAlong(crawls, 30, 120, true, 6000, 6000, {{800, {100, 0}}}, 30000,
                                     larva.size);
            row(QString::asprintf("a lid is slid off a larva at %g px/s", pace), larva, 30000,
                timing);
        }
        const QRectF tunnel(0.28, 0.58, 0.44, 0.26);
        for (const double pace : {20.0, 50.0}) {
            TrackingScene::Options scene = putIn(1000, 0, pace);
            scene.covers = {tunnel};
            row(QString::asprintf("the mouse goes through a tunnel at %g px/s", pace), scene,
                pace < 30 ? 45000 : 25000, timing);
        }
        for (const double pace : {150.0, 400.0}) {
            TrackingScene::Options scene = putIn(1000, 0, pace);
            scene.covers = {QRectF(0.4, 0.58, 0.2, 0.26)};
            row(QString::asprintf("the mouse runs under a shelter at %g px/s", pace), scene, 16000,
                timing);
        }
    }
    // The carried mouse with one frame in 2 or 6 lost.
    for (const int every : {2, 6}) {
        Scene made = make(QString::asprintf("a hand carries the resting mouse 80 px and sets it "
                                            "down, 1 frame in %d lost",
                                            every),
                          carriedOff(80), dropping(every), 22000, 1100);
        made.noticeOfOtherMs = NoticeOfOtherMs;
        out << made;
    }
}

// The frames of a scene at its camera's times, as the camera's link hands them over.
class Frames
{
public:
    Frames(const Scene& scene, const QList<int>& times) : scene(scene), times(times) {}
    ~Frames()
    {
        if (decoder) {
            decoder->kill();
            decoder->waitForFinished(TestWaitGuardMs);
        }
    }

    bool prepare(QString* error)
    {
        if (scene.compression != Compression::H264)
            return true;
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty() || !folder.isValid()) {
            *error = QStringLiteral("no ffmpeg for the H.264 scene");
            return false;
        }
        const QSize size = scene.scene.size;
        const QString sizeText = QString("%1x%2").arg(size.width()).arg(size.height());
        const QString rate = QString::number(scene.timing.camera.fps);
        const QString file = folder.filePath(QStringLiteral("scene.mp4"));
        QProcess encoder;
        encoder.start(ffmpeg, {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "gray", "-s",
                               sizeText, "-r", rate, "-i", "-", "-c:v", "libx264", "-preset",
                               "veryfast", "-crf", QString::number(scene.quality), "-g", "50",
                               "-pix_fmt", "yuv420p", file});
        if (!encoder.waitForStarted(TestWaitGuardMs)) {
            *error = QStringLiteral("ffmpeg did not start");
            return false;
        }
        for (const int t : times) {
            const QImage grey =
                TrackingScene::frame(t, scene.scene).convertToFormat(QImage::Format_Grayscale8);
            for (int y = 0; y < grey.height(); ++y)
                encoder.write(reinterpret_cast<const char*>(grey.constScanLine(y)), grey.width());
            while (encoder.bytesToWrite() > (8 << 20))
                encoder.waitForBytesWritten(TestWaitGuardMs);
        }
        encoder.closeWriteChannel();
        if (!encoder.waitForFinished(TestWaitGuardMs) || encoder.exitCode() != 0) {
            *error = QStringLiteral("ffmpeg failed: ")
                     + QString::fromUtf8(encoder.readAllStandardError());
            return false;
        }
        decoder = std::make_unique<QProcess>();
        decoder->start(ffmpeg, {"-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "gray",
                                "-"});
        if (!decoder->waitForStarted(TestWaitGuardMs)) {
            *error = QStringLiteral("ffmpeg did not start to decode");
            return false;
        }
        return true;
    }

    QImage next()
    {
        const int t = times[index++];
        switch (scene.compression) {
        case Compression::None:
            return TrackingScene::frame(t, scene.scene);
        case Compression::Jpeg: {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            TrackingScene::frame(t, scene.scene).save(&buffer, "JPG", scene.quality);
            return QImage::fromData(bytes, "JPG").convertToFormat(QImage::Format_RGB32);
        }
        case Compression::H264:
            break;
        }
        const QSize size = scene.scene.size;
        const qsizetype frameBytes = qsizetype(size.width()) * size.height();
        while (decoder->bytesAvailable() < frameBytes) {
            if (!decoder->waitForReadyRead(TestWaitGuardMs))
                return QImage();
        }
        const QByteArray bytes = decoder->read(frameBytes);
        QImage grey(size, QImage::Format_Grayscale8);
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(grey.scanLine(y), bytes.constData() + qsizetype(y) * size.width(),
                        size_t(size.width()));
        return grey;
    }

private:
    const Scene& scene;
    const QList<int>& times;
    int index = 0;
    QTemporaryDir folder;
    std::unique_ptr<QProcess> decoder;
};

}

QStringList groups()
{
    return {"first", "sizes", "rates", "light", "flicker", "things", "hidden", "compression",
            "paces", "sits", "dropped", "covered", "table", "tablelost", "border", "seen", "field",
            "held", "others"};
}

QList<Scene> scenes(const QString& group)
{
    QList<Scene> out;
    const auto wanted = [&](const char* name) { return group.isEmpty() || group == name; };
    if (wanted("first"))
        firstThings(out);
    if (wanted("sizes"))
        sizes(out);
    if (wanted("rates"))
        rates(out);
    if (wanted("light"))
        light(out);
    if (wanted("flicker"))
        flicker(out);
    if (wanted("things"))
        things(out);
    if (wanted("hidden"))
        hidden(out);
    if (wanted("compression"))
        compression(out);
    if (wanted("paces"))
        paces(out);
    if (wanted("sits"))
        sits(out);
    if (wanted("dropped"))
        dropped(out);
    if (wanted("covered"))
        covered(out);
    if (wanted("table"))
        putInTable(out, 0);
    if (wanted("tablelost"))
        putInTable(out, 3);
    if (wanted("border"))
        border(out);
    if (wanted("seen")) {
        seenMoving(out);
        restsWhereThingsWent(out);
    }
    if (wanted("field"))
        comesOutElsewhere(out);
    if (wanted("held"))
        heldApart(out);
    if (wanted("others")) {
        othersMoving(out);
        coversMove(out);
    }
    return out;
}

double Result::zoneErrorPercent(int zone) const
{
    const qint64 low = truthLowMs[zone];
    const qint64 high = truthHighMs[zone];
    const qint64 measured = zoneMs[zone];
    if (measured >= low && measured <= high)
        return 0;
    const qint64 truth = measured < low ? low : high;
    return truth > 0 ? 100.0 * double(measured - truth) / double(truth)
                     : (measured > 0 ? std::numeric_limits<double>::infinity() : 0);
}

double Result::worstZoneErrorPercent() const
{
    double worst = 0;
    for (int zone = 0; zone < 4; ++zone) {
        const double error = zoneErrorPercent(zone);
        if (std::fabs(error) > std::fabs(worst))
            worst = error;
    }
    return worst;
}

bool Result::withinBounds(const Scene& scene, QString* why) const
{
    QStringList faults;
    if (!ok)
        faults << error;
    if (checked <= 30)
        faults << QString("only %1 frames checked").arg(checked);
    if (right < 0.95 * checked)
        faults << QString("right in %1 of %2 frames").arg(right).arg(checked);
    for (int zone = 0; zone < 4; ++zone) {
        if (std::fabs(zoneErrorPercent(zone)) > 2.0)
            faults << QString("zone %1: %2 ms, truth %3 to %4 ms")
                          .arg(zone)
                          .arg(zoneMs[zone])
                          .arg(truthLowMs[zone])
                          .arg(truthHighMs[zone]);
    }
    if (scene.emptyGivesNothing && (emptyFrames <= 10 || emptyFound > 0.05 * emptyFrames))
        faults << QString("%1 of %2 empty frames gave an animal").arg(emptyFound).arg(emptyFrames);
    if (why)
        *why = faults.join("; ");
    return faults.isEmpty();
}

Result run(const Scene& scene, const QString& folder, const FrameCheck& check)
{
    Result result;
    QElapsedTimer clock;
    clock.start();
    if (!QDir().mkpath(folder)) {
        result.error = "cannot make " + folder;
        return result;
    }
    QuendorModelSettings entry;
    SteppedTracker model(&entry);
    model.setNominalFrameRate(scene.timing.nominal);
    const qint64 base = 1700000000000;
    qint64 now = base;
    model.setClock([&now] { return now; });
    const TrackingScene::Options& options = scene.scene;
    const double radius = options.radius / FrameReduction::Divisor;
    const QList<int> times = CameraTimes::times(scene.timing.camera, scene.durationMs);
    Frames frames(scene, times);
    if (!frames.prepare(&result.error))
        return result;
    const QString path = folder.endsWith('/') ? folder : folder + '/';
    QList<double> shares;
    QList<int> truthZones;
    QList<int> seenZones;
    QList<int> nearBorders;
    QList<int> checkedTimes;
    bool recording = false;
    int offsets = 0;
    qint64 otherSince = -1;
    for (const int t : times) {
        const QImage frame = frames.next();
        if (frame.isNull()) {
            result.error = "a frame could not be made";
            return result;
        }
        if (t >= scene.checkFromMs && !recording) {
            // Started just before this frame was taken.
            now = base + t - 1;
            if (!model.startRecording(path)) {
                result.error = "the recording did not start";
                return result;
            }
            recording = true;
        }
        now = base + t;
        model.step(frame, base + t);
        const TrackedFrame tracked = model.lastFrame();
        if (!recording) {
            if (!TrackingScene::hasAnimal(t, options) && t >= 1000) {
                ++result.emptyFrames;
                result.emptyFound += tracked.found ? 1 : 0;
            }
            continue;
        }
        ++result.checked;
        QPointF seenPart;
        const double share = TrackingScene::visibleShare(t, options, &seenPart);
        shares << share;
        truthZones << TrackingScene::reducedQuadrant(t, options);
        // The quadrant of what can be seen of it, in the tracker's reduced frame, and the
        // borders the animal's centre lies within BorderTolerance of (1 the column's, 2 the
        // row's).
        const QSize reduced = FrameReduction::reducedSize(options.size);
        const QPointF centre = TrackingScene::reducedCentre(t, options);
        const bool nearColumn = std::fabs(centre.x() - reduced.width() / 2.0) < BorderTolerance;
        const bool nearRow = std::fabs(centre.y() - reduced.height() / 2.0) < BorderTolerance;
        nearBorders << ((nearColumn ? 1 : 0) | (nearRow ? 2 : 0));
        const QPointF part = seenPart / FrameReduction::Divisor;
        seenZones << (share > 0 ? (part.y() / reduced.height() >= 0.5 ? 2 : 0)
                                      + (part.x() / reduced.width() >= 0.5 ? 1 : 0)
                                : -1);
        checkedTimes << t;
        const QPointF truth = TrackingScene::reducedCentre(t, options);
        const double error = tracked.found ? std::hypot(tracked.centre.x() - truth.x(),
                                                        tracked.centre.y() - truth.y())
                                           : std::numeric_limits<double>::infinity();
        const bool near = error <= radius;
        if (check)
            check(tracked, share, near);
        const bool notice = tracked.found && tracked.followsStill
                            && tracked.stillMs >= QuendorWidget::NoticeMs;
        if (notice && share >= 0.5 && near)
            ++result.noticeOnAnimal;
        const bool other = tracked.found && !near && (share >= 0.5 || share == 0);
        otherSince = !other ? -1 : (otherSince < 0 ? tracked.timeMs : otherSince);
        if (other && !notice && scene.noticeOfOtherMs >= 0
            && tracked.timeMs - otherSince >= scene.noticeOfOtherMs)
            ++result.otherUntold;
        if (share >= 0.5 && tracked.found) {
            result.offsetX += tracked.centre.x() - truth.x();
            result.offsetY += tracked.centre.y() - truth.y();
            ++offsets;
        }
        if (share >= 0.5) {
            ++result.seen;
            result.seenNear += near ? 1 : 0;
            result.right += near ? 1 : 0;
            result.largestError = std::max(result.largestError, error);
        } else {
            ++result.hidden;
            result.hiddenFound += tracked.found && !near ? 1 : 0;
            result.right += !tracked.found || near ? 1 : 0;
        }
    }
    model.stopRecording();
    if (offsets > 0) {
        result.offsetX /= offsets;
        result.offsetY /= offsets;
    }

    // Each interval between two frames counts for the quadrant the animal was in at the
    // earlier one; a camera's stream, however it comes, has no gap. Where no frame came
    // for a drop, the frame before it stands for one period of the camera's, and where the
    // animal was after that is not known; where it could not be seen, it is not known
    // either.
    const qint64 period = std::lround(1000.0 / scene.timing.camera.fps);
    for (qsizetype n = 0; n + 1 < truthZones.size(); ++n) {
        const qint64 dt = checkedTimes[n + 1] - checkedTimes[n];
        const bool drop =
            CameraTimes::spansDrop(scene.timing.camera, checkedTimes[n], checkedTimes[n + 1]);
        const qint64 counted = drop ? period : dt;
        if (shares[n] >= 1.0 && nearBorders[n] != 0) {
            // On a border, to within what any tracker knows a centre: any zone across it.
            for (int flip = 0; flip < 4; ++flip) {
                if ((flip & ~nearBorders[n]) == 0)
                    result.truthHighMs[truthZones[n] ^ flip] += counted;
            }
            continue;
        }
        if (shares[n] >= 1.0)
            result.truthLowMs[truthZones[n]] += counted;
        if (shares[n] > 0.0) {
            // In part hidden, the animal may be told by what can be seen of it.
            result.truthHighMs[truthZones[n]] += counted;
            if (shares[n] < 1.0 && seenZones[n] != truthZones[n])
                result.truthHighMs[seenZones[n]] += counted;
        }
    }
    QuendorStats stats(path + "data.pnts");
    stats.calc(0, -1);
    for (int zone = 0; zone < 4; ++zone)
        result.zoneMs[zone] = stats.zoneMs.value(zone);
    result.notFoundMs = stats.notFoundMs;
    result.milliseconds = double(clock.nsecsElapsed()) / 1e6;
    result.ok = true;
    return result;
}

}

#include "tracking/model/AnimalTrack.h"
#include "tracking/model/ArenaModel.h"
#include "tracking/model/FlickerMap.h"
#include "tracking/model/LightField.h"
#include "tracking/model/RegionTracks.h"
#include "tracking/model/RunningBackground.h"
#include "tracking/settings/QuendorModelSettings.h"
#include "support/AllocationCounter.h"
#include "support/SteppedTracker.h"
#include "support/TestMain.h"
#include "support/TrackingScene.h"

#include <QList>

#include <cmath>
#include <functional>

// The parts of the tracker's picture of the arena, each on what tells it apart: the light
// on each row, flicker counted in time, the history of each region, and the whole stepping
// frame after frame without allocating.
namespace {

// A reduced frame: a floor with a pattern of `pattern` levels, lit row by row by `light`,
// with disks of their own levels on it.
struct Disk
{
    QPointF centre;
    double radius = 0;
    int level = 50;
};

UCharMat floorFrame(int w, int h, double pattern, const std::function<double(int)>& light,
                    const QList<Disk>& disks = {})
{
    UCharMat frame(w, h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double level = 150 + pattern * std::sin(x * 0.9 + y * 1.7) * std::cos(x * 0.31 - y * 0.5);
            level *= light(y);
            for (const Disk& disk : disks) {
                if (std::hypot(x + 0.5 - disk.centre.x(), y + 0.5 - disk.centre.y()) <= disk.radius)
                    level = disk.level;
            }
            frame.bits()[x + y * w] = uchar(std::clamp(std::lround(level), 0L, 255L));
        }
    }
    return frame;
}

double steady(int)
{
    return 1.0;
}

// A lap of the default scene and a rest.
constexpr int Cycle = 160;

}

Q_DECLARE_METATYPE(std::function<double(int)>)
Q_DECLARE_METATYPE(TrackingScene::Options)

class TestArenaModel : public QObject
{
    Q_OBJECT
private slots:
    void lightIsTakenOutRowByRowAndLeavesTheAnimal_data();
    void lightIsTakenOutRowByRowAndLeavesTheAnimal();
    void rowsCrossedByAThingOrAShadowKeepTheBandsLight_data();
    void rowsCrossedByAThingOrAShadowKeepTheBandsLight();
    void lightOverTheFloorIsNeverTheAnimal_data();
    void lightOverTheFloorIsNeverTheAnimal();
    void regionsMostLikeTheAnimalGetTracksFirst_data();
    void regionsMostLikeTheAnimalGetTracksFirst();
    void anAnimalPutInBelowLitterIsFollowed();
    void flickerIsCountedInTimeAndLetsARestingAnimalBack_data();
    void flickerIsCountedInTimeAndLetsARestingAnimalBack();
    void regionsMoveOnlyWhenTheyGoSomewhere_data();
    void regionsMoveOnlyWhenTheyGoSomewhere();
    void aStillAnimalKeepsTheTrackFromAThingPutInAfterIt_data();
    void aStillAnimalKeepsTheTrackFromAThingPutInAfterIt();
    void whatStaysStillAfterPartingIsToldAndGivesWayToAMover_data();
    void whatStaysStillAfterPartingIsToldAndGivesWayToAMover();
    void steppingAllocatesNothingOnceWarm_data();
    void steppingAllocatesNothingOnceWarm();

private:
    QuendorModelSettings entry;
};

void TestArenaModel::lightIsTakenOutRowByRowAndLeavesTheAnimal_data()
{
    QTest::addColumn<std::function<double(int)>>("light");
    QTest::addColumn<double>("pattern");
    // The animal, and whether the tracker holds its ground (it follows it).
    QTest::addColumn<double>("radius");
    QTest::addColumn<bool>("held");
    const auto bands = [](double depth, double rows, double phase) {
        return std::function<double(int)>([=](int y) {
            return 1.0 + depth * std::sin(2 * M_PI * (y + 0.5) / rows + phase);
        });
    };
    const auto flash = std::function<double(int)>([](int) { return 1.12; });
    QTest::newRow("steady light") << std::function<double(int)>(steady) << 0.0 << 8.0 << false;
    QTest::newRow("a flash of 12 %") << flash << 10.0 << 8.0 << false;
    QTest::newRow("bands of 12 %, 40 rows") << bands(0.12, 40, 0.3) << 0.0 << 8.0 << false;
    QTest::newRow("bands of 15 %, 24 rows, on bedding") << bands(0.15, 24, 2.0) << 12.0 << 8.0
                                                     << false;
    QTest::newRow("bands of 15 % under a large held animal") << bands(0.15, 40, 1.0) << 0.0
                                                             << 40.0 << true;
    // Wider than half of the rows it crosses: their floor alone tells their light.
    QTest::newRow("a large animal not yet held") << std::function<double(int)>(steady) << 0.0
                                                 << 40.0 << false;
    QTest::newRow("a large animal not yet held under a flash") << flash << 8.0 << 40.0 << false;
}

void TestArenaModel::rowsCrossedByAThingOrAShadowKeepTheBandsLight_data()
{
    // Under rolling bands, something covers more than half of some rows: a long animal the
    // tracker does not hold yet, or a shadow. Those rows are lit as the bands light them, not
    // as the thing or the shadow would have it, and the thing or the shadow stays apart.
    QTest::addColumn<QRect>("area");
    QTest::addColumn<double>("gain");
    QTest::addColumn<int>("level");
    QTest::newRow("a long dark animal") << QRect(20, 50, 110, 18) << 0.0 << 40;
    QTest::newRow("a long light animal") << QRect(30, 30, 100, 14) << 0.0 << 235;
    QTest::newRow("a shadow of 40 %") << QRect(10, 70, 120, 24) << 0.6 << 0;
    QTest::newRow("a lamp of 50 %") << QRect(0, 10, 130, 20) << 1.5 << 0;
}

void TestArenaModel::rowsCrossedByAThingOrAShadowKeepTheBandsLight()
{
    QFETCH(QRect, area);
    QFETCH(double, gain);
    QFETCH(int, level);
    const int w = 160;
    const int h = 120;
    const auto bands = [](int y) { return 1.0 + 0.12 * std::sin(2 * M_PI * (y + 0.5) / 40 + 0.7); };
    RunningBackground background;
    background.reset(floorFrame(w, h, 0, steady));
    UCharMat frame = floorFrame(w, h, 0, bands);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            uchar& pixel = frame.bits()[x + y * w];
            pixel = level > 0 ? uchar(std::lround(level * bands(y)))
                              : uchar(std::lround(pixel * gain));
        }
    }
    LightField field;
    field.measure(frame, background, UCharMat(), QRect());
    int worst = 0;
    for (int y = 1; y < h; ++y) {
        if (std::fabs(field.row(y) - bands(y)) > std::fabs(field.row(worst) - bands(worst)))
            worst = y;
    }
    // Known fault: a row mostly covered takes the thing's or the shadow's level as its light.
    QEXPECT_FAIL("", "rows mostly covered by a thing or a shadow are lit by it, not by the bands",
                 Abort);
    QVERIFY2(std::fabs(field.row(worst) - bands(worst)) < 0.02,
             qPrintable(QString("row %1: %2 for %3").arg(worst).arg(field.row(worst)).arg(bands(worst))));
    UCharMat changed;
    background.differenceInto(frame, field.rows(), 20, 1, 0, changed);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            wrong += (changed.at(x, y) != 0) != area.contains(x, y) ? 1 : 0;
    QCOMPARE(wrong, 0);
}

void TestArenaModel::lightIsTakenOutRowByRowAndLeavesTheAnimal()
{
    QFETCH(std::function<double(int)>, light);
    QFETCH(double, pattern);
    QFETCH(double, radius);
    QFETCH(bool, held);
    const int w = 160;
    const int h = 120;
    RunningBackground background;
    background.reset(floorFrame(w, h, pattern, steady));
    const Disk animal{QPointF(80.3, 60.6), radius, 40};
    const UCharMat frame = floorFrame(w, h, pattern, light, {animal});
    UCharMat heldMask(w, h, 0);
    QRect heldBox;
    if (held) {
        heldBox = QRect(QPoint(int(animal.centre.x() - radius) - 2, int(animal.centre.y() - radius) - 2),
                        QPoint(int(animal.centre.x() + radius) + 2, int(animal.centre.y() + radius) + 2));
        for (int y = heldBox.top(); y <= heldBox.bottom(); ++y)
            for (int x = heldBox.left(); x <= heldBox.right(); ++x)
                if (std::hypot(x + 0.5 - animal.centre.x(), y + 0.5 - animal.centre.y()) <= radius + 2)
                    heldMask.bits()[x + y * w] = 1;
    }
    LightField field;
    field.measure(frame, background, heldMask, heldBox);
    for (int y = 0; y < h; ++y) {
        QVERIFY2(std::fabs(field.row(y) - light(y)) < 0.012,
                 qPrintable(QString("row %1: %2 for %3").arg(y).arg(field.row(y)).arg(light(y))));
    }
    // Against the background lit so, the animal differs and nothing else does.
    UCharMat changed;
    background.differenceInto(frame, field.rows(), 20, 1, 0, changed);
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool inside =
                std::hypot(x + 0.5 - animal.centre.x(), y + 0.5 - animal.centre.y()) <= radius;
            wrong += (changed.at(x, y) != 0) != inside ? 1 : 0;
        }
    }
    QCOMPARE(wrong, 0);
}

void TestArenaModel::lightOverTheFloorIsNeverTheAnimal_data()
{
    // An empty arena on bedding, where light comes over a patch of the floor or travels over
    // it (a reflection, a shadow); and, to show that what is not light is still found, a dark
    // thing set down. Frame index n is taken at 40 n ms.
    QTest::addColumn<TrackingScene::Options>("scene");
    QTest::addColumn<bool>("thing");
    TrackingScene::Options bedding;
    bedding.emptyFrames = TrackingScene::Always;
    bedding.texture = 12;
    TrackingScene::Options lamp = bedding;
    lamp.shadows = {{QRectF(0.4, 0.4, 0.12, 0.14), 1.35, 20, 60}};
    QTest::newRow("a lamp lights a patch") << lamp << false;
    TrackingScene::Options reflection = bedding;
    reflection.shadows = {{QRectF(0.7, 0.65, 0.1, 0.13), 1.35, 20, 100, QPointF(-0.006, -0.0032)}};
    QTest::newRow("a reflection travels") << reflection << false;
    TrackingScene::Options shadow = bedding;
    shadow.shadows = {{QRectF(0.7, 0.65, 0.1, 0.13), 0.65, 20, 100, QPointF(-0.006, -0.0032)}};
    QTest::newRow("a small shadow travels") << shadow << false;
    TrackingScene::Options thing = bedding;
    thing.things = {{QRectF(0.4, 0.4, 0.08, 0.1), 60, 20}};
    QTest::newRow("a dark thing set down") << thing << true;
}

void TestArenaModel::lightOverTheFloorIsNeverTheAnimal()
{
    QFETCH(TrackingScene::Options, scene);
    QFETCH(bool, thing);
    SteppedTracker model(&entry);
    qint64 now = 1000000;
    model.setClock([&now] { return now; });
    int found = 0;
    int after = 0;
    for (int i = 0; i < 120; ++i, now += 40) {
        model.step(TrackingScene::frame(i, scene));
        if (i > 21) {
            ++after;
            found += model.lastFrame().found ? 1 : 0;
        }
    }
    if (thing)
        QVERIFY2(found == after, qPrintable(QString("found in %1 of %2 frames").arg(found).arg(after)));
    else {
        QEXPECT_FAIL("a small shadow travels",
                     "a dark patch that travels over bedding is still taken for a thing", Continue);
        QVERIFY2(found == 0, qPrintable(QString("light found in %1 of %2 frames").arg(found).arg(after)));
    }
}

void TestArenaModel::regionsMostLikeTheAnimalGetTracksFirst_data()
{
    // More regions than tracks: specks of noise listed before the animal, as the rows above
    // it come first in the picture. The animal's size is known (its usual area) or not yet.
    QTest::addColumn<double>("animalArea");
    QTest::addColumn<bool>("lostFirst");
    QTest::newRow("put in below a hundred specks") << 100.0 << false;
    QTest::newRow("put in below a hundred specks, its size not known") << 0.0 << false;
    QTest::newRow("lost a frame among a hundred specks") << 100.0 << true;
}

void TestArenaModel::regionsMostLikeTheAnimalGetTracksFirst()
{
    QFETCH(double, animalArea);
    QFETCH(bool, lostFirst);
    const auto region = [](QPointF centre, int side) {
        RegionCandidate candidate;
        candidate.centre = centre;
        candidate.bounds = QRect(int(centre.x()) - side / 2, int(centre.y()) - side / 2, side, side);
        candidate.area = side * side;
        candidate.thingBounds = candidate.bounds;
        candidate.thingArea = candidate.area;
        candidate.changes = candidate.ownChanges = 1.0f;
        return candidate;
    };
    const auto specks = [&](std::vector<RegionCandidate>& into) {
        for (int i = 0; i < 100; ++i)
            into.push_back(region(QPointF(4 + 15 * (i % 10), 4 + 8 * (i / 10)), 3));
    };
    const RegionCandidate animal = region(QPointF(80.5, 110.5), 10);
    RegionTracks tracks;
    int id = -1;
    qint64 t = 1000;
    if (lostFirst) {
        // Followed alone, then unseen for a frame of specks: its history is kept.
        std::vector<RegionCandidate> alone{animal};
        tracks.associate(alone, t, 4, 160);
        id = tracks.all()[size_t(alone[0].track)].id;
        std::vector<RegionCandidate> noise;
        specks(noise);
        tracks.associate(noise, t += 40, 4, 160, id, animalArea);
    }
    std::vector<RegionCandidate> frame;
    specks(frame);
    frame.push_back(animal);
    tracks.associate(frame, t += 40, 4, 160, id, animalArea);
    const RegionCandidate& seen = frame.back();
    QVERIFY2(seen.track >= 0, "the animal got no track");
    if (lostFirst)
        QCOMPARE(tracks.all()[size_t(seen.track)].id, id);
    QCOMPARE(int(tracks.all().size()), RegionTracks::MostTracks);
}

void TestArenaModel::anAnimalPutInBelowLitterIsFollowed()
{
    // Litter scattered over the arena before the animal is put in, nothing of which moves:
    // more specks than the tracker has tracks, all in the rows above where the animal is put
    // in, and a speck followed while nothing else is there. That speck is no measure of the
    // animal: the animal, larger, gets a track and is followed once it walks.
    const int w = 160;
    const int h = 120;
    QList<Disk> litter;
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 16; ++column)
            litter << Disk{QPointF(5 + 10 * column + (row % 2) * 3, 6 + 10 * row), 3, 95};
    QVERIFY(litter.size() > RegionTracks::MostTracks);
    ArenaModel arena;
    arena.reset(floorFrame(w, h, 0, steady), 0);
    qint64 t = 0;
    int checked = 0;
    int onIt = 0;
    for (int i = 1; i < 150; ++i) {
        QList<Disk> disks = i >= 10 ? litter : QList<Disk>();
        // Put in at frame 40 low in the picture; it walks off a second later.
        const QPointF animal(30 + std::max(0, i - 65) * 0.8, 95);
        if (i >= 40)
            disks << Disk{animal, 7, 40};
        t += 40;
        const ArenaFrame& seen = arena.step(floorFrame(w, h, 0, steady, disks), t);
        if (i >= 75) {
            ++checked;
            onIt += seen.blob.found
                            && std::hypot(seen.blob.centre.x() - animal.x(),
                                          seen.blob.centre.y() - animal.y())
                                   < 3
                        ? 1
                        : 0;
        }
    }
    QVERIFY2(onIt == checked, qPrintable(QString("on the animal in %1 of %2 frames once it walked")
                                             .arg(onIt)
                                             .arg(checked)));
}

void TestArenaModel::flickerIsCountedInTimeAndLetsARestingAnimalBack_data()
{
    QTest::addColumn<double>("fps");
    // Every paceMs the patch turns from 40 levels brighter to 40 darker or back; 0 for an
    // animal that passes instead (arrives, stays passMs, leaves).
    QTest::addColumn<int>("paceMs");
    QTest::addColumn<int>("passMs");
    QTest::addColumn<bool>("flickers");
    for (const double fps : {5.0, 25.0, 60.0}) {
        for (const int pace : {50, 117, 200, 320, 450}) {
            // Below the camera's own period the frames see it change on every frame.
            if (pace < 1000.0 / fps)
                continue;
            QTest::addRow("every %d ms at %g fps", pace, fps) << fps << pace << 0 << true;
        }
        for (const int pass : {80, 300, 2000}) {
            if (pass < 1000.0 / fps)
                continue;
            QTest::addRow("an animal stays %d ms at %g fps", pass, fps) << fps << 0 << pass << false;
        }
    }
    // Slower than once a second it is a change that comes and goes, not a flicker.
    QTest::newRow("every 1500 ms at 25 fps") << 25.0 << 1500 << 0 << false;
}

void TestArenaModel::flickerIsCountedInTimeAndLetsARestingAnimalBack()
{
    QFETCH(double, fps);
    QFETCH(int, paceMs);
    QFETCH(int, passMs);
    QFETCH(bool, flickers);
    const int w = 4;
    const int h = 1;
    RunningBackground background;
    background.reset(UCharMat(w, h, 100));
    const std::vector<float> rows(h, 1.0f);
    FlickerMap flicker;
    flicker.reset(w, h, 0);
    const double period = 1000.0 / fps;
    // The pixel's level at a time: the sheen, or the animal passing from 500 ms on.
    const auto level = [&](double t) {
        if (paceMs > 0)
            return (int(t / paceMs) % 2) ? 60 : 140;
        return t >= 500 && t < 500 + passMs ? 30 : 100;
    };
    bool flagged = false;
    double t = 0;
    for (; t < 4000; t += period) {
        UCharMat frame(w, h, uchar(level(t)));
        UCharMat mask(w, h, 255);
        flicker.update(frame, background, rows.data(), 20, qint64(t), mask);
        flagged = flagged || flicker.flickers(0, 0);
        // The mask is the difference with the flicker taken out.
        QCOMPARE(mask.at(0, 0) != 0, std::abs(level(t) - 100) > 20 && !flicker.flickers(0, 0));
    }
    QCOMPARE(flagged, flickers);
    if (!flickers)
        return;
    // The patch flickers still; an animal then rests on it: it is back within twice the
    // sheen's pace (or the least hold), whatever the rate.
    const double restFrom = t;
    double back = -1;
    for (; t < restFrom + 3000; t += period) {
        UCharMat frame(w, h, 20);
        UCharMat mask(w, h, 255);
        flicker.update(frame, background, rows.data(), 20, qint64(t), mask);
        if (back < 0 && !flicker.flickers(0, 0))
            back = t - restFrom;
    }
    const double allowed = std::max<double>(FlickerMap::MinHoldMs, 2.0 * paceMs) + 2 * period;
    QVERIFY2(back >= 0 && back <= allowed,
             qPrintable(QString("back after %1 ms, allowed %2 ms").arg(back).arg(allowed)));
}

void TestArenaModel::regionsMoveOnlyWhenTheyGoSomewhere_data()
{
    // Each frame, the region's centre, length and whether it touches the picture's border;
    // how often its pixels changed lately (from 2.5 on, back and forth in place); whether it
    // has moved at the end.
    QTest::addColumn<QList<QPointF>>("centres");
    QTest::addColumn<QList<int>>("sides");
    QTest::addColumn<QList<bool>>("edges");
    QTest::addColumn<float>("changes");
    QTest::addColumn<bool>("moved");
    const auto repeat = [](auto value, int n) {
        QList<decltype(value)> list;
        for (int i = 0; i < n; ++i)
            list << value;
        return list;
    };
    QList<QPointF> still = repeat(QPointF(40.2, 30.1), 12);
    for (int i = 0; i < still.size(); ++i)
        still[i] += QPointF(0.2 * std::sin(i), 0.2 * std::cos(i));
    QTest::newRow("set down and still") << still << repeat(10, 12) << repeat(false, 12) << 1.0f
                                        << false;
    QList<QPointF> running;
    for (int i = 0; i < 12; ++i)
        running << QPointF(20 + 3 * i, 30);
    QTest::newRow("runs across") << running << repeat(10, 12) << repeat(false, 12) << 1.0f << true;
    QTest::newRow("runs across, flickering") << running << repeat(10, 12) << repeat(false, 12)
                                             << 3.0f << false;
    // An animal running the same round again and again: the ground it crosses changed as it
    // passed a moment ago, and changes again.
    QTest::newRow("runs across ground it crossed a moment ago")
        << running << repeat(10, 12) << repeat(false, 12) << 1.7f << true;
    // An arm reaching in from the top edge: its centre goes down as it grows.
    QList<QPointF> reaching;
    QList<int> reach;
    for (int i = 0; i < 12; ++i) {
        reaching << QPointF(50, 2 + 2.5 * i);
        reach << 5 + 5 * i;
    }
    QTest::newRow("an arm reaches in from the edge") << reaching << reach << repeat(true, 12)
                                                     << 1.0f << false;
    // Out from under a shelter: growing, then whole and walking on.
    QList<QPointF> emerging;
    QList<int> sizes;
    for (int i = 0; i < 12; ++i) {
        emerging << QPointF(60 + 1.5 * i, 40);
        sizes << std::min(10, 2 + 2 * i);
    }
    QTest::newRow("comes out from under a shelter and walks on")
        << emerging << sizes << repeat(false, 12) << 1.0f << true;
    QList<QPointF> swelling = repeat(QPointF(40, 30), 12);
    QList<int> swell;
    for (int i = 0; i < 12; ++i)
        swell << 4 + 2 * i;
    QTest::newRow("a spill spreads in place") << swelling << swell << repeat(false, 12) << 1.0f
                                              << false;
}

void TestArenaModel::regionsMoveOnlyWhenTheyGoSomewhere()
{
    QFETCH(QList<QPointF>, centres);
    QFETCH(QList<int>, sides);
    QFETCH(QList<bool>, edges);
    QFETCH(float, changes);
    QFETCH(bool, moved);
    RegionTracks tracks;
    int id = -1;
    for (int i = 0; i < centres.size(); ++i) {
        // A strip ten pixels wide, as long as its size says.
        RegionCandidate candidate;
        candidate.centre = centres[i];
        const int length = sides[i];
        candidate.bounds = QRect(int(centres[i].x()) - 5, int(centres[i].y()) - length / 2, 10,
                                 length);
        candidate.area = 10 * length;
        candidate.thingBounds = candidate.bounds;
        candidate.thingArea = candidate.area;
        candidate.edge = edges[i];
        candidate.flickers = changes >= AnimalTrack::FlickerChanges;
        candidate.changes = changes;
        candidate.ownChanges = candidate.changes;
        std::vector<RegionCandidate> candidates{candidate};
        tracks.associate(candidates, 1000 + 40 * i, 4, 160);
        QVERIFY(candidates[0].track >= 0);
        const RegionTrack& track = tracks.all()[size_t(candidates[0].track)];
        // One region, followed as one from its first frame.
        if (id >= 0)
            QCOMPARE(track.id, id);
        id = track.id;
    }
    QCOMPARE(tracks.find(id)->moved, moved);
}

void TestArenaModel::aStillAnimalKeepsTheTrackFromAThingPutInAfterIt_data()
{
    // An animal put in that has not moved, and 2 s later something else put in apart from it:
    // a second animal, or a toy of about its size, that stays (the tracker cannot tell which
    // of the two is the animal, and says so), a pellet far smaller, or a second animal that
    // walks off (a move tells it is one).
    QTest::addColumn<double>("radius");
    QTest::addColumn<int>("level");
    QTest::addColumn<double>("pace");
    QTest::addColumn<bool>("inDoubt");
    QTest::newRow("a second still animal") << 6.0 << 40 << 0.0 << true;
    QTest::newRow("a lighter toy of its size") << 6.0 << 75 << 0.0 << true;
    QTest::newRow("a larger toy") << 9.0 << 60 << 0.0 << true;
    QTest::newRow("a pellet") << 2.0 << 40 << 0.0 << false;
    QTest::newRow("a second animal that walks off") << 6.0 << 40 << 0.35 << false;
}

void TestArenaModel::aStillAnimalKeepsTheTrackFromAThingPutInAfterIt()
{
    QFETCH(double, radius);
    QFETCH(int, level);
    QFETCH(double, pace);
    QFETCH(bool, inDoubt);
    const int w = 160;
    const int h = 120;
    const QPointF animal(40, 60);
    QPointF other(110, 30);
    ArenaModel arena;
    arena.reset(floorFrame(w, h, 0, steady), 0);
    qint64 t = 0;
    ArenaFrame seen;
    // Frames after the second thing came on which the point was not on the first animal, and
    // (when the second walks off) frames after it moved away that were not on it.
    int offFirst = 0;
    int offMover = 0;
    for (int i = 1; i < 260; ++i) {
        QList<Disk> disks;
        if (i >= 10)
            disks << Disk{animal, 6, 40};
        if (i >= 60) {
            if (i >= 70)
                other.ry() += pace;
            disks << Disk{other, radius, level};
        }
        t += 40;
        seen = arena.step(floorFrame(w, h, 0, steady, disks), t);
        const auto near = [&](QPointF at) {
            return seen.blob.found
                   && std::hypot(seen.blob.centre.x() - at.x(), seen.blob.centre.y() - at.y()) < 3;
        };
        if (i >= 60 && (pace == 0 || i < 70))
            offFirst += near(animal) ? 0 : 1;
        if (pace > 0 && i >= 100)
            offMover += near(other) ? 0 : 1;
    }
    QCOMPARE(offFirst, 0);
    QCOMPARE(offMover, 0);
    if (inDoubt)
        QVERIFY2(seen.followsStill && seen.stillMs >= 3000,
                 qPrintable(QString("still %1 for %2 ms").arg(seen.followsStill).arg(seen.stillMs)));
    else
        QVERIFY(!seen.followsStill);
}

void TestArenaModel::whatStaysStillAfterPartingIsToldAndGivesWayToAMover_data()
{
    // The thing's level: like the animal's, or lighter, so that the animal stands out from
    // the two together while they touch.
    QTest::addColumn<int>("thingLevel");
    QTest::addColumn<bool>("toldApart");
    QTest::newRow("a thing like the animal") << 40 << false;
    QTest::newRow("a lighter thing") << 70 << true;
}

void TestArenaModel::whatStaysStillAfterPartingIsToldAndGivesWayToAMover()
{
    // The animal runs into a thing set down right against it, steps back and rests beside it.
    // Where the two look alike, which of them went on is not known, and the thing followed
    // has not moved since they parted; where the animal stands out from the thing, it is
    // followed through the touch and is never taken for something still. When the animal
    // runs on, it is followed.
    QFETCH(int, thingLevel);
    QFETCH(bool, toldApart);
    const int w = 160;
    const int h = 120;
    const QPointF thing(96, 60);
    ArenaModel arena;
    arena.reset(floorFrame(w, h, 0, steady), 0);
    qint64 t = 0;
    ArenaFrame seen;
    // How long the thing followed was still, at most: the page tells of it after 3 s.
    qint64 longestStill = 0;
    const auto step = [&](QPointF animal, bool withThing) {
        QList<Disk> disks{{animal, 6, 40}};
        if (withThing)
            disks << Disk{thing, 6, thingLevel};
        t += 40;
        seen = arena.step(floorFrame(w, h, 0, steady, disks), t);
        longestStill = std::max(longestStill, seen.followsStill ? seen.stillMs : 0);
    };
    QPointF animal(30, 60);
    for (; animal.x() < 84; animal.rx() += 3)
        step(animal, false);
    // What it followed before the animal first moved does not count.
    longestStill = 0;
    step(QPointF(84, 60), true);
    step(QPointF(85, 60), true);
    // Apart by a few pixels, both still for 5 s.
    animal = QPointF(80, 60);
    for (int i = 0; i < 125; ++i)
        step(animal, true);
    QVERIFY(seen.blob.found);
    if (toldApart) {
        QVERIFY2(longestStill < 3000, qPrintable(QString::number(longestStill)));
        QVERIFY2(std::hypot(seen.blob.centre.x() - animal.x(), seen.blob.centre.y() - animal.y())
                     < 3,
                 qPrintable(QString("(%1, %2)").arg(seen.blob.centre.x()).arg(seen.blob.centre.y())));
    } else {
        QVERIFY2(seen.followsStill && seen.stillMs >= 3000,
                 qPrintable(QString("still %1 for %2 ms").arg(seen.followsStill).arg(seen.stillMs)));
    }
    // It runs back the way it came: the point goes with it.
    for (int i = 0; i < 20; ++i) {
        animal.rx() -= 3;
        step(animal, true);
    }
    QVERIFY(seen.blob.found);
    QVERIFY2(std::hypot(seen.blob.centre.x() - animal.x(), seen.blob.centre.y() - animal.y()) < 3,
             qPrintable(QString("(%1, %2) for (%3, %4)")
                            .arg(seen.blob.centre.x())
                            .arg(seen.blob.centre.y())
                            .arg(animal.x())
                            .arg(animal.y())));
    QVERIFY(!seen.followsStill);
}

void TestArenaModel::steppingAllocatesNothingOnceWarm_data()
{
    // Two alike cycles of 160 frames, each a lap of 120 frames and a rest of 40: the first
    // warms every buffer, the second sees the same kinds of frames.
    QTest::addColumn<TrackingScene::Options>("scene");
    const auto cycles = [](const std::function<void(TrackingScene::Options&, int)>& add) {
        TrackingScene::Options scene;
        for (int start = 8; start < 8 + 2 * Cycle; start += Cycle) {
            scene.rests << TrackingScene::Rest{start + 22, 40};
            if (add)
                add(scene, start);
        }
        return scene;
    };
    QTest::newRow("runs and rests") << cycles(nullptr);
    QTest::newRow("a shadow over it at rest") << cycles([](TrackingScene::Options& scene, int start) {
        scene.shadows << TrackingScene::Shadow{QRectF(0.5, 0.0, 0.5, 0.6), 0.6, start + 30, 30};
    });
    QTest::newRow("rolling bands") << cycles([](TrackingScene::Options& scene, int start) {
        scene.bands << TrackingScene::Bands{0.15, 160, 0.32, start + 10, 100};
    });
    QTest::newRow("someone's shadow over bedding")
        << cycles([](TrackingScene::Options& scene, int start) {
               scene.texture = 12;
               scene.shadows << TrackingScene::Shadow{QRectF(-0.3, 0, 0.25, 1), 0.6, start, 120,
                                                      QPointF(0.01, 0)};
           });
    QTest::newRow("a sheen beside the path") << cycles([](TrackingScene::Options& scene, int) {
        scene.shimmer.centre = QPointF(470.0 / 640, 240.0 / 480);
        scene.shimmer.radius = 40;
        scene.shimmer.pace = 5;
    });
}

void TestArenaModel::steppingAllocatesNothingOnceWarm()
{
    QFETCH(TrackingScene::Options, scene);
    if (!AllocationCounter::available())
        QSKIP("the sanitizers keep the heap to themselves");
    SteppedTracker model(&entry);
    qint64 now = 1000000;
    model.setClock([&now] { return now; });
    long allocations = 0;
    // Only the tracker's steps are counted, not the making of the frames.
    for (int i = 0; i < 8 + 2 * Cycle; ++i, now += 40) {
        const QImage frame = TrackingScene::frame(i, scene);
        const bool counted = i >= 8 + Cycle;
        if (counted)
            AllocationCounter::start();
        model.step(frame);
        if (counted)
            allocations += AllocationCounter::stop();
    }
    QCOMPARE(allocations, 0L);
    QVERIFY(model.lastFrame().found);
}

TARVEX_TEST_MAIN(TestArenaModel)
#include "tst_arenamodel.moc"

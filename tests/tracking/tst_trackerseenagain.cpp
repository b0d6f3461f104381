#include "support/TestMain.h"
#include "support/TrackerBattery.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

Q_DECLARE_METATYPE(TrackerBattery::Scene)

// An animal that went out of sight in the open comes back into full view, and is followed again
// within a few frames wherever it comes out: a mouse running through a tunnel faster than a
// walking animal could have got there (every frame, one in two lost, the camera paused as it
// comes out), one that hides while a small thing is set down on its way, a resting one a hand
// lying on it carries off and sets down farther than it could have walked (and a ball rolling
// past it there after). Not lost for a lap because it came out far from where it went in, nor
// for good because what was set down meanwhile, the hand that carried it or the ball was taken
// for it first.
class TestTrackerSeenAgain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void followedWithinFramesOfBeingInFullView_data();
    void followedWithinFramesOfBeingInFullView();

private:
    QTemporaryDir dir;
};

void TestTrackerSeenAgain::followedWithinFramesOfBeingInFullView_data()
{
    QTest::addColumn<TrackerBattery::Scene>("scene");
    const QStringList names{
        "the mouse runs through a tunnel at 150 px/s",
        "the mouse runs through a tunnel at 400 px/s",
        "the mouse runs through a tunnel at 400 px/s, 1 frame in 2 lost",
        "the camera pauses 1000 ms while the mouse comes out of a tunnel at 400 px/s",
        "a thing set down on its path while the mouse hides 10 s",
        "a hand carries the resting mouse 78 px and sets it down",
        "a hand carries the resting mouse 174 px and sets it down",
        "a hand carries the resting mouse and sets it down, then put in, a ball rolls to and fro, "
        "1 frame in 3 lost",
        "a lid is slid 150 px off the resting mouse and left there, a second mouse walks there",
    };
    QList<TrackerBattery::Scene> scenes = TrackerBattery::scenes("field");
    scenes += TrackerBattery::scenes("held");
    scenes += TrackerBattery::scenes("others");
    for (const QString& name : names) {
        const auto found = std::find_if(scenes.cbegin(), scenes.cend(),
                                        [&](const TrackerBattery::Scene& s) { return s.name == name; });
        QVERIFY2(found != scenes.cend(), qPrintable(name));
        QTest::newRow(qPrintable(name)) << *found;
    }
}

void TestTrackerSeenAgain::followedWithinFramesOfBeingInFullView()
{
    QFETCH(TrackerBattery::Scene, scene);
    // The longest stretch of frames given in which the whole animal could be seen and the
    // tracker was not on it.
    int stretch = 0;
    int longest = 0;
    int whole = 0;
    const TrackerBattery::Result result = TrackerBattery::run(
        scene, dir.filePath(QTest::currentDataTag()),
        [&](const TrackedFrame&, double share, bool near) {
            if (share < 1.0) {
                stretch = 0;
                return;
            }
            ++whole;
            stretch = near ? 0 : stretch + 1;
            longest = std::max(longest, stretch);
        });
    QVERIFY2(result.ok, qPrintable(result.error));
    qInfo("right in %d of %d frames; in full view in %d, the longest stretch not on it %d",
          result.right, result.checked, whole, longest);
    QVERIFY(whole > 50);
    // A frame or two to tell the animal by its move, a few more where it came out whole between
    // two frames given a loaded computer's gaps apart.
    QVERIFY2(longest <= 5, qPrintable(QString("not on the animal in full view for %1 frames "
                                              "in a row")
                                          .arg(longest)));
}

TARVEX_TEST_MAIN(TestTrackerSeenAgain)
#include "tst_trackerseenagain.moc"

/*
 * Turns battery scenes into rows of a data-driven Qt test and fails a row when the tracker's
 * result strays from the truth. Qt calls the _data slot first, which fills the table from the
 * groups given to the constructor, then the slot of the same name once per row. A row runs one
 * scene, logs its figures and then checks them; the recordings go to a temporary directory owned
 * by the test object.
 */
#include "support/TrackerBatteryTest.h"

#include <QTest>

Q_DECLARE_METATYPE(TrackerBattery::Scene)

TrackerBatteryTest::TrackerBatteryTest(const QStringList& groups) : groups(groups) {}

void TrackerBatteryTest::initTestCase()
{
    QVERIFY(dir.isValid());
}

void TrackerBatteryTest::followsTheAnimalInEveryScene_data()
{
    // The column's name has to match the variable in QFETCH, which looks the value up by it.
    QTest::addColumn<TrackerBattery::Scene>("scene");
    for (const QString& group : std::as_const(groups)) {
        for (const TrackerBattery::Scene& scene : TrackerBattery::scenes(group)) {
            if (scene.inSuite)
                QTest::newRow(qPrintable(scene.name)) << scene;
        }
    }
}

void TrackerBatteryTest::followsTheAnimalInEveryScene()
{
    QFETCH(TrackerBattery::Scene, scene);
    // The row's name is also its folder's name, so two scenes of one name would record into the
    // same place.
    const TrackerBattery::Result result =
        TrackerBattery::run(scene, dir.filePath(QTest::currentDataTag()));
    QVERIFY2(result.ok, qPrintable(result.error));
    qInfo("right in %d of %d frames (%d of %d seen within one radius, %d of %d hidden "
          "given elsewhere), largest error %.1f px, mean offset (%.2f, %.2f) px; %d of %d empty "
          "frames gave an animal",
          result.right, result.checked, result.seenNear, result.seen, result.hiddenFound,
          result.hidden, result.largestError, result.offsetX, result.offsetY, result.emptyFound,
          result.emptyFrames);
    qInfo("zone times %lld / %lld / %lld / %lld ms, truth %lld-%lld / %lld-%lld / %lld-%lld / "
          "%lld-%lld ms, not found %lld ms",
          result.zoneMs[0], result.zoneMs[1], result.zoneMs[2], result.zoneMs[3],
          result.truthLowMs[0], result.truthHighMs[0], result.truthLowMs[1],
          result.truthHighMs[1], result.truthLowMs[2], result.truthHighMs[2],
          result.truthLowMs[3], result.truthHighMs[3], result.notFoundMs);
    QString why;
    // The expected failure covers the next check alone; Continue lets the notice checks after it
    // still run and count.
    if (!scene.knownFault.isEmpty())
        QEXPECT_FAIL("", qPrintable(scene.knownFault), Continue);
    QVERIFY2(result.withinBounds(scene, &why), qPrintable(why));
    // The page tells when what it follows may not be the animal: never of the animal itself,
    // and, where the scene asks, of something else followed for a while.
    QVERIFY2(result.noticeOnAnimal == 0,
             qPrintable(QString("%1 frames of the animal called something that has not moved")
                            .arg(result.noticeOnAnimal)));
    QVERIFY2(result.otherUntold == 0,
             qPrintable(QString("%1 frames of something else followed without a word")
                            .arg(result.otherUntold)));
}

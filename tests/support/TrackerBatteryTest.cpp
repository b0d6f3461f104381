#include "support/TrackerBatteryTest.h"

#include "tracking/pages/QuendorWidget.h"

#include <QTest>

#include <cmath>

Q_DECLARE_METATYPE(TrackerBattery::Scene)

TrackerBatteryTest::TrackerBatteryTest(const QStringList& groups) : groups(groups) {}

void TrackerBatteryTest::initTestCase()
{
    QVERIFY(dir.isValid());
}

void TrackerBatteryTest::followsTheAnimalInEveryScene_data()
{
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
    // The page tells when what it follows may not be the animal: never of the animal itself,
    // and, where the scene asks, of something else followed for a while.
    int doubted = 0;
    int untold = 0;
    qint64 otherSince = -1;
    const auto check = [&](const TrackedFrame& tracked, double share, bool near) {
        const bool notice = tracked.found && tracked.followsStill
                            && tracked.stillMs >= QuendorWidget::NoticeMs;
        if (notice && share >= 0.5 && near)
            ++doubted;
        const bool other = tracked.found && !near && (share >= 0.5 || share == 0);
        otherSince = !other ? -1 : (otherSince < 0 ? tracked.timeMs : otherSince);
        if (other && !notice && scene.noticeOfOtherMs >= 0
            && tracked.timeMs - otherSince >= scene.noticeOfOtherMs)
            ++untold;
    };
    const TrackerBattery::Result result =
        TrackerBattery::run(scene, dir.filePath(QTest::currentDataTag()), check);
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
    if (!scene.knownFault.isEmpty())
        QEXPECT_FAIL("", qPrintable(scene.knownFault), Continue);
    QVERIFY2(result.withinBounds(scene, &why), qPrintable(why));
    QVERIFY2(doubted == 0, qPrintable(QString("%1 frames of the animal called something that "
                                              "has not moved").arg(doubted)));
    QVERIFY2(untold == 0, qPrintable(QString("%1 frames of something else followed without a "
                                             "word").arg(untold)));
}

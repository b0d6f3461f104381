/*
 * Drives a MetaIndex through explicit step times and checks what happens once partial values stop
 * coming. A step that finds partial values turns them into a level and ends any quiet period; one
 * that finds none starts a quiet period at its own time.
 */
#include "support/TestMain.h"

#include "analysis/rhythm/MetaIndex.h"

class TestMetaIndex : public QObject
{
    Q_OBJECT
private slots:
    void quietIndexDropsToZeroAfterItsLimit()
    {
        MetaIndex index;
        index.channels = {0};
        index.normaliser.addPartialValue(50);
        index.step(1000);
        QCOMPARE(index.quietSince, qint64(-1));
        const float level = index.normaliser.lastSample.level;
        QVERIFY(level >= 0);

        index.step(2000); // no partial values: quiet from now
        QCOMPARE(index.quietSince, qint64(2000));
        QCOMPARE(index.normaliser.lastSample.time, qint64(2000));
        // The quiet time is 3000 - 2000 = 1000 here and has to exceed the limit, so 3001 is the
        // first time tested that zeroes the level.
        index.step(3000); // exactly the limit: not yet
        QCOMPARE(index.normaliser.lastSample.level, level);
        index.step(3001);
        QCOMPARE(index.normaliser.lastSample.level, 0.f);

        index.normaliser.addPartialValue(10);
        index.step(4000);
        QCOMPARE(index.quietSince, qint64(-1));
    }

    void indexWithoutChannelsIsLeftAlone()
    {
        MetaIndex index;
        index.step(5000);
        QCOMPARE(index.quietSince, qint64(-1));
        QCOMPARE(index.normaliser.lastSample.time, qint64(0));
    }
};

TARVEX_TEST_MAIN(TestMetaIndex)
#include "tst_metaindex.moc"

#include "support/TestMain.h"

#include "support/SyncFixture.h"
#include "support/SyncNetwork.h"

namespace {
const SyncPulls Chain{{0, 1}, {1, 0}, {1, 2}, {2, 1}};
// The first computer only serves: its files reach the last one through the middle.
const SyncPulls Relay{{1, 0}, {1, 2}, {2, 1}};
const SyncPulls Ring{{0, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 3}, {3, 2}, {3, 0}, {0, 3}};
const SyncPulls Star{{0, 1}, {1, 0}, {0, 2}, {2, 0}, {0, 3}, {3, 0}};
}

// A path's lineage at its source goes on whatever the source does to the file: deleted and
// written again, renamed away and recorded again, renamed back, across restarts; every
// computer ends with each path's newest content, and every version no other follows exists
// as a copy or a conflict copy named after its writer.
class TestSyncLineage : public QObject
{
    Q_OBJECT

private slots:
    void everyPathKeepsItsLineage_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<SyncPulls>("pulls");
        QTest::addColumn<quint32>("seed");
        QTest::addRow("three in a chain") << 3 << Chain << 11u;
        QTest::addRow("three, one relaying") << 3 << Relay << 12u;
        QTest::addRow("four in a ring") << 4 << Ring << 13u;
        QTest::addRow("four in a star") << 4 << Star << 14u;
    }

    void everyPathKeepsItsLineage()
    {
        QFETCH(int, count);
        QFETCH(SyncPulls, pulls);
        QFETCH(quint32, seed);
        SyncNetwork network(count, pulls, seed);
        network.startAll();
        const QString broken = network.exerciseLineages(12);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
    }
};

TARVEX_TEST_MAIN(TestSyncLineage)
#include "tst_synclineage.moc"

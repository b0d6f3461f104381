#include "support/TestMain.h"

#include "widgets/input/InputArrival.h"

#include <QList>
#include <QPair>

// When a user's input was made, from the window system's stamp on a clock of its own: the
// offset is the lowest delay seen, and the handling time stands where nothing better is
// known. A starved GUI thread must not move a click to when it was handled, nor a wrong
// calibration move it past then.
using Inputs = QList<QPair<quint64, qint64>>;

class TestInputArrival : public QObject
{
    Q_OBJECT

private slots:
    void anInputCountsFromWhenItWasMade_data()
    {
        QTest::addColumn<Inputs>("before");
        QTest::addColumn<quint64>("stampMs");
        QTest::addColumn<qint64>("handledUs");
        QTest::addColumn<qint64>("madeUs");
        // Each input before: its stamp (ms) and when it was handled (us).
        QTest::newRow("nothing learnt yet: when handled")
            << Inputs{} << quint64(1000) << qint64(5000000) << qint64(5000000);
        QTest::newRow("not stamped: when handled")
            << Inputs{{1000, 2000000}} << quint64(0) << qint64(9000000) << qint64(9000000);
        QTest::newRow("the offset is the lowest delay seen")
            << Inputs{{1000, 2300000}, {2000, 3000000}, {3000, 4100000}} << quint64(5000)
            << qint64(8000000) << qint64(6000000);
        QTest::newRow("held for a minute")
            << Inputs{{1000, 2000000}} << quint64(2000) << qint64(63000000) << qint64(3000000);
        QTest::newRow("learnt late: never after when handled")
            << Inputs{{1000, 2000000}} << quint64(3000) << qint64(3500000) << qint64(3500000);
        QTest::newRow("the window system's clock went back: learnt anew")
            << Inputs{{4294967000, 1000000000000}} << quint64(500) << qint64(1000000600000)
            << qint64(1000000600000);
    }
    void anInputCountsFromWhenItWasMade()
    {
        QFETCH(Inputs, before);
        QFETCH(quint64, stampMs);
        QFETCH(qint64, handledUs);
        QFETCH(qint64, madeUs);
        qint64 now = 0;
        InputArrival clock([&now] { return now; });
        for (const auto& [stamp, handled] : std::as_const(before)) {
            now = handled;
            clock.note(stamp);
        }
        now = handledUs;
        QCOMPARE(clock.madeUs(stampMs), madeUs);
    }
};

TARVEX_TEST_MAIN(TestInputArrival)
#include "tst_inputarrival.moc"

#include "support/TestMain.h"

#include "core/platform/ArrivalClock.h"
#include "widgets/input/InputArrival.h"

#include <QList>
#include <QMouseEvent>
#include <QPair>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>

// When a user's input was made, from the window system's stamp on a clock of its own: the
// offset is the lowest delay seen, and the handling time stands where nothing better is
// known. A starved GUI thread must not move a click to when it was handled, nor a wrong
// calibration or a stamp of another clock move it past then or before the thread last
// waited for input.
using Inputs = QList<QPair<quint64, qint64>>;

namespace {

// In a list of inputs: the thread waits for input at the given time.
constexpr quint64 Waits = 0;

} // namespace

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
        // Each input before: its stamp (ms) and when it was handled (us), or a wait.
        QTest::newRow("nothing learnt yet: when handled")
            << Inputs{} << quint64(1000) << qint64(5000000) << qint64(5000000);
        QTest::newRow("not stamped: when handled")
            << Inputs{{1000, 2000000}} << quint64(0) << qint64(9000000) << qint64(9000000);
        QTest::newRow("the offset is the lowest delay seen")
            << Inputs{{1000, 2300000}, {2000, 3000000}, {3000, 4100000}} << quint64(5000)
            << qint64(8000000) << qint64(6000000);
        QTest::newRow("made after a wait, held for a minute")
            << Inputs{{1000, 2000000}, {Waits, 2500000}} << quint64(2000) << qint64(63000000)
            << qint64(3000000);
        QTest::newRow("learnt late: never after when handled")
            << Inputs{{1000, 2000000}} << quint64(3000) << qint64(3500000) << qint64(3500000);
        QTest::newRow("the window system's clock wrapped: learnt anew")
            << Inputs{{4294967000, 1000000000000}, {Waits, 1000000500000}} << quint64(500)
            << qint64(1000000600000) << qint64(1000000600000);
        QTest::newRow("the clock went back five seconds: learnt anew")
            << Inputs{{1000, 2000000}, {Waits, 9000000}} << quint64(5000) << qint64(10000000)
            << qint64(10000000);
        // 3.6 s lost in an hour: the lowest offset of the hour before puts the click early.
        QTest::newRow("a clock that runs slow: learnt anew")
            << Inputs{{1000, 2000000}, {Waits, 3601900000}} << quint64(3597400)
            << qint64(3602000000) << qint64(3602000000);
        QTest::newRow("a stamp of another clock a minute ahead: forgotten after a wait")
            << Inputs{{1000, 2000000}, {Waits, 2500000}, {61000, 3000000}, {Waits, 3500000}}
            << quint64(3000) << qint64(4000000) << qint64(4000000);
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
            if (stamp == Waits)
                clock.waiting();
            else
                clock.note(stamp);
        }
        now = handledUs;
        QCOMPARE(clock.madeUs(stampMs), madeUs);
    }

    // The application's map learns of its thread's waits by itself: a stray stamp a minute
    // ahead of the window system's clock before the thread waited moves no later click
    // before that wait.
    void theApplicationsThreadWaitingBoundsAClick()
    {
        QWidget widget;
        const QPointF at(5, 5);
        const auto send = [&](QEvent::Type type, quint64 stampMs) {
            QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                              Qt::NoModifier);
            event.setTimestamp(stampMs);
            QCoreApplication::sendEvent(&widget, &event);
            return InputArrival::MadeUs(&event);
        };
        // The window system's clock: milliseconds from a moment of its own.
        const qint64 epochUs = ArrivalClock::nowUs() - 7000000000LL;
        const auto stampNow = [epochUs] { return quint64((ArrivalClock::nowUs() - epochUs) / 1000); };
        send(QEvent::MouseMove, stampNow());
        send(QEvent::MouseMove, stampNow() + 60000);
        // The thread waits for an event.
        QTimer timer;
        timer.setSingleShot(true);
        QSignalSpy fired(&timer, &QTimer::timeout);
        timer.start(20);
        QVERIFY(fired.wait(TestWaitGuardMs));
        const qint64 afterWait = ArrivalClock::nowUs();
        const qint64 made = send(QEvent::MouseButtonRelease, stampNow());
        QVERIFY2(made >= afterWait - 20000 && made <= ArrivalClock::nowUs(),
                 qPrintable(QStringLiteral("the click counts %1 ms before it was sent")
                                .arg((afterWait - made) / 1000.0)));
    }
};

TARVEX_TEST_MAIN(TestInputArrival)
#include "tst_inputarrival.moc"

#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTest>

#include <functional>
#include <initializer_list>
#include <utility>

// A test waits for its event on a machine as loaded as a lab's, so the time a wait names is
// only a guard against a hang: it is generous (a sanitizer build beside other work
// took 54 s for a wait of a few seconds), and a loaded machine only lengthens it.
inline constexpr int TestWaitGuardMs = 120000;

// Where a waited event comes from: a program the test started, a peer's connection. Once it
// is gone the event cannot come any more, so a wait on it ends at once and says why,
// instead of running to the guard.
class EventSource
{
public:
    // Gone once `gone` gives a reason.
    explicit EventSource(std::function<QString()> gone) : why(std::move(gone)) {}

    // A program the test started: gone once it has ended, or did not start.
    EventSource(const QProcess& program)
        : why([&program]() {
              if (program.state() != QProcess::NotRunning)
                  return QString();
              const QString name = QFileInfo(program.program()).fileName();
              if (program.error() == QProcess::FailedToStart)
                  return QStringLiteral("%1 did not start: %2").arg(name, program.errorString());
              return program.exitStatus() == QProcess::CrashExit
                         ? QStringLiteral("%1 was ended by signal %2").arg(name).arg(program.exitCode())
                         : QStringLiteral("%1 ended with exit code %2").arg(name).arg(program.exitCode());
          })
    {
    }

    // A connection to a peer (a TCP, WebSocket or local socket): gone once it is closed.
    template <typename Socket, typename State = decltype(std::declval<const Socket&>().state())>
        requires requires { State::UnconnectedState; }
    EventSource(const Socket& socket)
        : why([&socket]() {
              return socket.state() == State::UnconnectedState
                         ? QStringLiteral("the connection was closed: %1").arg(socket.errorString())
                         : QString();
          })
    {
    }

    // Why the event cannot come any more; empty while it still may.
    QString gone() const { return why(); }

private:
    std::function<QString()> why;
};

// How a wait ended: its event came, or why it did not.
struct WaitOutcome
{
    bool met = false;
    QString why;
    explicit operator bool() const { return met; }
};

// Runs the events until `done` holds, as long as every source lives and the test has not
// failed meanwhile. The guard is counted in steps of the event loop, as Qt's own waits count
// it: a loaded machine that stretches a step lengthens the wait, never shortens it.
template <typename Done>
WaitOutcome waitWhile(Done done, std::initializer_list<EventSource> sources = {},
                      int guardMs = TestWaitGuardMs)
{
    const int step = guardMs < 350 ? guardMs / 7 + 1 : 50;
    if (done())
        return {true, {}};
    QTest::qWait(0);
    for (int waited = 0;; waited += step) {
        if (done())
            return {true, {}};
        if (QTest::runningTest() && QTest::currentTestFailed())
            return {false, QStringLiteral("the test failed meanwhile")};
        for (const EventSource& source : sources) {
            const QString why = source.gone();
            if (why.isEmpty())
                continue;
            // What the source did before it went may still be on its way.
            QTest::qWait(0);
            return done() ? WaitOutcome{true, {}} : WaitOutcome{false, why};
        }
        if (waited >= guardMs)
            return {false, QStringLiteral("not within the guard's %1 ms").arg(guardMs)};
        QTest::qWait(step);
    }
}

// Qt's own waits, ending where the time they name ends: Qt's would wait twice as long again
// to say whether more time would have done, which makes one missing event cost three guards.
#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY2_WITH_TIMEOUT
#undef QTRY_COMPARE_WITH_TIMEOUT
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                         \
    do {                                                                \
        (void)waitWhile([&]() { return bool(expr); }, {}, (timeout));   \
        QVERIFY(expr);                                                  \
    } while (false)
#define QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, timeout)     \
    do {                                                                \
        (void)waitWhile([&]() { return bool(expr); }, {}, (timeout));   \
        QVERIFY2(expr, messageExpression);                              \
    } while (false)
#define QTRY_COMPARE_WITH_TIMEOUT(expr, expected, timeout)                      \
    do {                                                                        \
        (void)waitWhile([&]() { return (expr) == (expected); }, {}, (timeout)); \
        QCOMPARE(expr, expected);                                               \
    } while (false)

// Waits for `expr` as long as the sources after it live (programs, connections): once one is
// gone before `expr` holds, the test fails at once with why.
#define QTRY_VERIFY_WHILE(expr, ...)                                                      \
    do {                                                                                  \
        const WaitOutcome tarvexWait = waitWhile([&]() { return bool(expr); }, {__VA_ARGS__}); \
        if (!tarvexWait)                                                                  \
            QFAIL(qPrintable(QStringLiteral("'" #expr "' did not hold: ") + tarvexWait.why)); \
    } while (false)
#define QTRY_COMPARE_WHILE(expr, expected, ...)                                         \
    do {                                                                                \
        const WaitOutcome tarvexWait =                                                  \
            waitWhile([&]() { return (expr) == (expected); }, {__VA_ARGS__});           \
        if (!tarvexWait)                                                                \
            qWarning("%s", qPrintable(tarvexWait.why));                                 \
        QCOMPARE(expr, expected);                                                       \
    } while (false)

#pragma once

#include <QApplication>
#include <QTest>

#include "support/TempHome.h"
#include "support/WaitGuard.h"

// A wait that names no time waits for its event as long as the guard allows: Qt's own
// five seconds are a quiet machine's, and a loaded one fails them while nothing is wrong.
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT((expr), TestWaitGuardMs)
#define QTRY_VERIFY2(expr, message) QTRY_VERIFY2_WITH_TIMEOUT((expr), (message), TestWaitGuardMs)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT((expr), expected, TestWaitGuardMs)

// Like QTEST_MAIN, but the process gets a temporary home first, so no test
// can read or write the user's real data folder.
#define TARVEX_TEST_MAIN(TestClass)                                   \
    int main(int argc, char* argv[])                                  \
    {                                                                 \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))           \
            qputenv("QT_QPA_PLATFORM", "offscreen");                  \
        TempHome home;                                                \
        QApplication app(argc, argv);                                 \
        app.setAttribute(Qt::AA_Use96Dpi, true);                      \
        TestClass tc;                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                    \
        return QTest::qExec(&tc, argc, argv);                         \
    }

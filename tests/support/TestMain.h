#pragma once

#include <QApplication>
#include <QTest>

#include "support/TempHome.h"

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

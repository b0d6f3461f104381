/*
 * Writes through the console's static calls and checks three outlets: the stored entries, the
 * signals of the shared instance, and the lines that reach Qt's message handler. Before each test,
 * init resets the console, empties the captured lines and puts collectDebug in place of the
 * current handler; cleanup puts the old one back. The console is shared by the whole process, so a
 * test that turns a switch on also turns it off again. Tests with worker threads join them before
 * they look at any result.
 */
#include "support/TestMain.h"

#include "core/console/GlobalConsole.h"
#include "core/console/NLogger.h"

#include <QDir>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace {
// The tests read this list without taking debugLock, so threads that may still log have to be
// joined first.
QStringList debugLines;
QMutex debugLock;

// Worker threads write too, so the collector takes a lock.
void collectDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    QMutexLocker locker(&debugLock);
    // Other levels are dropped and not passed on to the previous handler, so a warning cannot
    // shift the indexes the tests use.
    if (type == QtDebugMsg)
        debugLines << message;
}

const QString Red = QStringLiteral("<span style=\"color: #F00\">DEVICE ERROR: </span>");
// Matches the 12 characters of a time such as "14:07:09.042" and the space after it.
const QRegularExpression TimePrefix(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
}

class TestConsole : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Runs before the handler is installed, so nothing it may log ends up in debugLines. The
        // tests count entries from zero and depend on this reset.
        GlobalConsole::freeData();
        debugLines.clear();
        previousHandler = qInstallMessageHandler(collectDebug);
    }
    void cleanup() { qInstallMessageHandler(previousHandler); }

    void entryKeepsMarkupButDebugLineDropsTags()
    {
        // A spy records only what is emitted after its creation, so it has to exist before the
        // first write.
        QSignalSpy entries(GlobalConsole::Instance(), &GlobalConsole::newEntry);
        const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9, 42));
        GlobalConsole::writeItem(Red, "BLE_DEVICE", when);
        GlobalConsole::writeLine("a < b");

        const QList<ConsoleEntry> stored = GlobalConsole::Instance()->getEntries();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0].message, Red);
        QCOMPARE(stored[0].time, "14:07:09.042");
        QCOMPARE(stored[0].type, "BLE_DEVICE");
        QCOMPARE(entries.count(), 2);
        // The signal carries time, type and message joined by single spaces, with the markup still
        // in it; only the debug line below loses the tags.
        QCOMPARE(entries[0].at(0).toString(), "14:07:09.042 BLE_DEVICE " + Red);
        QCOMPARE(debugLines.value(0), "14:07:09.042 BLE_DEVICE DEVICE ERROR: ");
        // A "<" without a closing ">" is not markup.
        QVERIFY(TimePrefix.match(debugLines.value(1)).hasMatch());
        // writeLine is given no time, so the stamp is checked by its form and the rest by its
        // ending.
        QVERIFY(debugLines.value(1).endsWith(" a < b"));
    }

    // Both entries carry the same time, so the order can only come from the order of writing. The
    // empty type of "A" must not leave a second space.
    void currentTextListsNewestFirst()
    {
        const QDateTime when(QDate(2024, 1, 1), QTime(1, 2, 3, 4));
        GlobalConsole::writeItem("A", "", when);
        GlobalConsole::writeItem("B", "T", when);
        QCOMPARE(GlobalConsole::currentText(), "01:02:03.004 T B\n01:02:03.004 A\n");
        GlobalConsole::ClearText();
        QCOMPARE(GlobalConsole::currentText(), QString());
    }

    void disabledTypesAreDroppedIgnoringCase()
    {
        QSignalSpy entries(GlobalConsole::Instance(), &GlobalConsole::newEntry);
        GlobalConsole::disableType("BLE_DEVICE");
        GlobalConsole::writeItem("dropped", "ble_device");
        // An entry without a type passes even while a type is disabled.
        GlobalConsole::writeItem("kept, untyped");
        // Removal compares exactly, so this does not lift the block.
        GlobalConsole::disableType("ble_device", false);
        GlobalConsole::writeItem("still dropped", "BLE_DEVICE");
        // Besides letting the next write through, this leaves the type enabled for the log file
        // test, which writes BLE_DEVICE too.
        GlobalConsole::disableType("BLE_DEVICE", false);
        GlobalConsole::writeItem("kept again", "BLE_DEVICE");

        QCOMPARE(entries.count(), 2);
        QVERIFY(entries[0].at(0).toString().endsWith(" kept, untyped"));
        QVERIFY(entries[1].at(0).toString().endsWith(" BLE_DEVICE kept again"));
        QCOMPARE(debugLines.size(), 2);
    }

    void ntDebugStoresOneEntryPerValue()
    {
        // The char arrives as its code, 65, and one third is cut to six significant digits.
        ntDebug() << 'A' << 2.5 << "text" << QString("q") << short(-3) << 1.0f / 3;
        QStringList messages;
        for (const ConsoleEntry& entry : GlobalConsole::Instance()->getEntries())
            messages << entry.message;
        QCOMPARE(messages, QStringList({"65", "2.5", "text", "q", "-3", "0.333333"}));
    }

    void countAverageFollowsWindow_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QList<double>>("averages");
        // The second value replaces the first, giving 20. After that the weight grows: (20 + 30) /
        // 2 = 25, then (25 * 2 + 40) / 3 = 30.
        QTest::newRow("window 5") << 5 << QList<double>{10, 20, 30, 40}
                                  << QList<double>{10, 20, 25, 30};
        // The divisor stops at the window size, so the last step is (25 + 40) / 2 = 32.5.
        QTest::newRow("window 2") << 2 << QList<double>{10, 20, 30, 40}
                                  << QList<double>{10, 20, 25, 32.5};
        QTest::newRow("window 1 replaces") << 1 << QList<double>{10, 20, 30}
                                           << QList<double>{10, 20, 30};
        QTest::newRow("window 0 replaces") << 0 << QList<double>{10, 20, 30}
                                           << QList<double>{10, 20, 30};
    }
    void countAverageFollowsWindow()
    {
        QFETCH(int, window);
        QFETCH(QList<double>, values);
        QFETCH(QList<double>, averages);
        QSignalSpy names(GlobalConsole::Instance(), &GlobalConsole::newAverageName);
        QSignalSpy updates(GlobalConsole::Instance(), &GlobalConsole::updatedAverage);
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(GlobalConsole::countAverage("x", values[i], window), averages[i]);
        QCOMPARE(GlobalConsole::getAverage("x"), averages.last());
        // Every data row uses the name "x" again and still expects one new name, which works
        // because init resets the console before each row.
        QCOMPARE(names.count(), 1);
        QCOMPARE(updates.count(), values.size());
        QCOMPARE(GlobalConsole::getAverage("missing"), 0.0);
    }

    void statusesAreSetAndCleared()
    {
        GlobalConsole* console = GlobalConsole::Instance();
        QSignalSpy names(console, &GlobalConsole::newStatusName);
        QSignalSpy updates(console, &GlobalConsole::updatedStatus);
        QSignalSpy cleared(console, &GlobalConsole::statusCleared);
        GlobalConsole::setStatus("b", "1");
        GlobalConsole::setStatus("a", "2");
        GlobalConsole::setStatus("b", "3");
        QCOMPARE(names.count(), 2);
        QCOMPARE(updates.count(), 3);
        // Names come back sorted, although "b" was set first. Its second setStatus counted as an
        // update but not as a new name.
        QCOMPARE(GlobalConsole::getStatusNames(), QList<QString>({"a", "b"}));
        QCOMPARE(GlobalConsole::getStatus("b"), "3");
        QCOMPARE(GlobalConsole::getStatus("none"), QString());

        // Clearing an unknown name removes nothing but still emits statusCleared with that name.
        GlobalConsole::clearStatus("none");
        QCOMPARE(GlobalConsole::getStatusNames().size(), 2);
        // An empty name clears every status and emits one signal, not one for each status.
        GlobalConsole::clearStatus("");
        QVERIFY(GlobalConsole::getStatusNames().isEmpty());
        QCOMPARE(cleared.count(), 2);
        QCOMPARE(cleared[0].at(0).toString(), "none");
        QCOMPARE(cleared[1].at(0).toString(), QString());
    }

    void fullOptimizationRecordsNothing()
    {
        GlobalConsole::FullOptimization = true;
        GlobalConsole::writeLine("x");
        GlobalConsole::setStatus("s", "v");
        const double average = GlobalConsole::countAverage("a", 5, 3);
        // Switched back before the first check, because a failing QCOMPARE leaves the function at
        // once and would keep recording off for later tests.
        GlobalConsole::FullOptimization = false;
        QCOMPARE(average, 0.0);
        QVERIFY(GlobalConsole::Instance()->getEntries().isEmpty());
        QVERIFY(GlobalConsole::getStatusNames().isEmpty());
        QVERIFY(debugLines.isEmpty());
    }

    void writesFromWorkerThreadsAreAllKept()
    {
        QList<QThread*> threads;
        for (int t = 0; t < 4; ++t) {
            threads << QThread::create([t]() {
                for (int i = 0; i < 500; ++i)
                    GlobalConsole::writeItem(QString::number(i), "T" + QString::number(t));
            });
            threads.last()->start();
        }
        for (QThread* thread : threads) {
            // The limit turns a hung worker into a failed test instead of a run that never ends.
            QVERIFY(thread->wait(TestWaitGuardMs));
            delete thread;
        }
        QCOMPARE(GlobalConsole::Instance()->getEntries().size(), 2000);
    }

    void standardLogFilePathUsesDocumentsAndTimeStamp()
    {
        const QString path = NLogger::standardLogFilePath();
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The folder and application name are escaped because characters such as "." have a
        // meaning in a pattern. A matching ending is "_2024.03.05-14.07.09.042.log".
        const QRegularExpression form(
            "^" + QRegularExpression::escape(documents + "/" + QCoreApplication::applicationName())
            + "_\\d{4}\\.\\d\\d\\.\\d\\d-\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d{3}\\.log$");
        QVERIFY2(form.match(path).hasMatch(), qPrintable(path));
    }

    // The first write of a run fixes the file: later paths, daily names and
    // loggers all land in it. One file per process, so this is the only test
    // here that writes one.
    void logFileLinesGoToFirstFileOfRun()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath("console.log");
        GlobalConsole::enableLogging(true, first);
        GlobalConsole::writeItem(Red, "BLE_DEVICE");
        GlobalConsole::writeLine("plain");
        NLogger::Log("daily");
        NLogger::LogToFile("TYPE", "other", dir.filePath("other.log"));
        NLogger(dir.filePath("third.log")).log("from object", "OBJ");

        QList<QThread*> threads;
        for (int t = 0; t < 4; ++t) {
            threads << QThread::create([]() {
                // Long lines of one repeated letter make it show if two threads mix their output.
                for (int i = 0; i < 100; ++i)
                    NLogger::Log("W", QString(200, QLatin1Char('x')));
            });
            threads.last()->start();
        }
        for (QThread* thread : threads) {
            QVERIFY(thread->wait(TestWaitGuardMs));
            delete thread;
        }

        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"console.log"});
        QFile file(first);
        // Logging is still on here, so the lines must already be in the file without a closing
        // step.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Five single lines, 4 * 100 from the workers, and the empty piece that split leaves after
        // the final line feed.
        QCOMPARE(lines.size(), 5 + 400 + 1);
        QVERIFY(lines.last().isEmpty());
        const QRegularExpression stamp("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\t");
        QStringList texts;
        for (int i = 0; i < lines.size() - 1; ++i) {
            const QString line = QString::fromUtf8(lines[i]);
            QVERIFY2(stamp.match(line).hasMatch() && line.endsWith('\r'), qPrintable(line));
            // Cuts the 12 characters of the time with their tab, and the carriage return at the
            // end.
            texts << line.mid(13).chopped(1);
        }
        // Unlike the debug line, the file keeps the markup. Type and text are parted by a tab,
        // which is absent when there is no type.
        QCOMPARE(texts.mid(0, 5), QStringList({"BLE_DEVICE\t" + Red, "plain", "daily",
                                               "TYPE\tother", "OBJ\tfrom object"}));
        // The order among threads is open, so whole lines are counted; a torn line would lower the
        // count.
        QCOMPARE(texts.mid(5).count("W\t" + QString(200, QLatin1Char('x'))), 400);
        GlobalConsole::enableLogging(false);
    }

private:
    QtMessageHandler previousHandler = nullptr;
};

TARVEX_TEST_MAIN(TestConsole)
#include "tst_console.moc"

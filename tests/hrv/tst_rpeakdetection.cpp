#include "analysis/ecg/RPeakScan.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/experiment/RPeakDetection.h"
#include "support/EcgRecord.h"
#include "support/PeakMemory.h"
#include "support/SyntheticEcg.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QObject>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

// R peaks of a record are found on a worker thread while the window keeps turning and a
// progress dialog lets the user stop; the analysis gives its working memory back when it
// closes.
class RPeakDetectionTest : public QObject
{
    Q_OBJECT
private slots:
    void windowTurnsAndProgressShows();
    void cancelFindsNothing();
    void closedAnalysisGivesItsMemoryBack();
};

namespace {

// Long enough for the scan to take a good while.
const SyntheticEcg& twoHours()
{
    static const SyntheticEcg ecg = [] {
        SyntheticEcgOptions o = SyntheticEcgOptions::human(250, 70).onTheMove();
        o.duration = 2 * 3600.0;
        return SyntheticEcg::make(o);
    }();
    return ecg;
}

QProgressDialog* progressDialog()
{
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* dialog = qobject_cast<QProgressDialog*>(w))
            return dialog;
    }
    return nullptr;
}

} // namespace

void RPeakDetectionTest::windowTurnsAndProgressShows()
{
    const SyntheticEcg& ecg = twoHours();
    int ticks = 0;
    int shown = 0;
    QTimer timer;
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, this, [&] {
        ++ticks;
        if (QProgressDialog* dialog = progressDialog())
            shown = std::max(shown, dialog->value());
    });
    timer.start();
    RPeakScan scan(true, 250.0f, 1.0f, 1.0f);
    QVERIFY(RPeakDetection::run(scan, ecg.samples));
    timer.stop();
    QVERIFY(ticks > 0);
    QVERIFY(shown > 0);
    QVERIFY(std::abs(scan.positions().size() - ecg.beatTimes.size()) < 10);
    QVERIFY(!progressDialog());
}

void RPeakDetectionTest::cancelFindsNothing()
{
    const SyntheticEcg& ecg = twoHours();
    bool cancelled = false;
    QTimer::singleShot(0, this, [&] {
        if (QProgressDialog* dialog = progressDialog()) {
            if (auto* button = dialog->findChild<QPushButton*>()) {
                button->click();
                cancelled = true;
            }
        }
    });
    RPeakScan scan(true, 250.0f, 1.0f, 1.0f);
    QVERIFY(!RPeakDetection::run(scan, ecg.samples));
    QVERIFY(cancelled);
    QVERIFY(scan.positions().isEmpty());
}

// An open analysis keeps the detector's arrays for its next detection; closed, they are freed
// and the process's memory is back within a few MB of what it was, one analysis after
// another (the arrays' pages go back to the system, not to a thread's allocator arena).
void RPeakDetectionTest::closedAnalysisGivesItsMemoryBack()
{
    if (!PeakMemoryTells)
        QSKIP("the sanitizer holds freed memory back");
    constexpr qint64 MB = 1 << 20;
    QTemporaryDir dir;
    const QString minutes = dir.filePath(QStringLiteral("minutes.edf"));
    const QString hours = dir.filePath(QStringLiteral("hours.edf"));
    QVERIFY(EcgRecord::write(minutes, {twoHours().samples.first(2 * 60 * 250)}, 250));
    QVERIFY(EcgRecord::write(hours, {twoHours().samples}, 250));
    qint64 open = 0;
    const auto analyse = [&](const QString& path) {
        Experiment experiment(path, false);
        experiment.reload();
        open = anonymousMemoryBytes();
        return experiment.rPeaks().size();
    };
    // A first analysis of a few minutes, and a first progress dialog (its fonts and style),
    // set up what stays for every later one.
    QVERIFY(analyse(minutes) > 100);
    {
        QProgressDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    }
    QCoreApplication::processEvents();
    const qint64 before = anonymousMemoryBytes();
    // Twice: what stays of one analysis does not add up over the next.
    for (int analysis = 0; analysis < 2; ++analysis) {
        QVERIFY(std::abs(analyse(hours) - twoHours().beatTimes.size()) < 20);
        const qint64 after = anonymousMemoryBytes();
        const QString figures = QStringLiteral("open +%1 MB, closed +%2 MB")
                                    .arg((open - before) / MB)
                                    .arg((after - before) / MB);
        qInfo().noquote() << figures;
        QVERIFY2(open - before > 30 * MB, qPrintable(figures));
        QVERIFY2(after - before < 8 * MB, qPrintable(figures));
    }
}

TARVEX_TEST_MAIN(RPeakDetectionTest)
#include "tst_rpeakdetection.moc"

#include "analysis/ecg/RPeakScan.h"
#include "hrv/experiment/RPeakDetection.h"
#include "support/SyntheticEcg.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QObject>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>

// R peaks of a record are found on a worker thread while the window keeps turning and a
// progress dialog lets the user stop.
class RPeakDetectionTest : public QObject
{
    Q_OBJECT
private slots:
    void windowTurnsAndProgressShows();
    void cancelFindsNothing();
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

TARVEX_TEST_MAIN(RPeakDetectionTest)
#include "tst_rpeakdetection.moc"

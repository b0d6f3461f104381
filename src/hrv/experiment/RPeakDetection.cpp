/*
 * Scans on a worker thread while a nested event loop keeps the GUI thread responsive. Two atomics
 * link the sides: the worker stores its progress and reads the cancel flag, the dialog does the
 * reverse.
 */
#include "hrv/experiment/RPeakDetection.h"

#include "analysis/ecg/RPeakScan.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

bool RPeakDetection::run(RPeakScan& scan, const QList<float>& samples)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Widgets belong to the application's thread, so other callers scan directly, without progress
    // or cancelling.
    if (!app || QThread::currentThread() != app->thread())
        return scan.run(samples.constData(), samples.size());

    constexpr int Steps = 1000;
    std::atomic<bool> cancelled{false};
    std::atomic<int> done{0};
    bool completed = false;
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        completed = scan.run(samples.constData(), samples.size(), [&](double share) {
            done = int(share * Steps);
            return !cancelled;
        });
    }));

    QProgressDialog dialog(QApplication::activeWindow());
    dialog.setLabelText(QCoreApplication::translate("RPeakDetection", "Detecting R peaks…"));
    dialog.setRange(0, Steps);
    dialog.setWindowModality(Qt::ApplicationModal);
    // Otherwise the dialog would reset itself at 1000 while the worker may still be finishing.
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setMinimumDuration(300);
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] { cancelled = true; });

    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (!cancelled)
            dialog.setValue(done);
    });
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    poll.start();
    loop.exec();
    // The worker writes completed and uses locals of this call, so it must have ended before they
    // are read or destroyed.
    worker->wait();
    return completed;
}

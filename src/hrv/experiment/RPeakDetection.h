#pragma once

#include <QList>

class RPeakScan;

// Runs an R-peak scan of a whole channel on a worker thread. On the GUI thread of a widget
// application a modal progress dialog shows how far it got and lets the user cancel it,
// while the window keeps repainting; elsewhere the scan runs in the caller's thread.
namespace RPeakDetection {

// False when the user cancelled (the scan then holds no peaks).
bool run(RPeakScan& scan, const QList<float>& samples);

} // namespace RPeakDetection

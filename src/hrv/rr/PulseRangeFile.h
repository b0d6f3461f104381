#pragma once

#include "analysis/pulse/PulseRangeSample.h"

#include <QList>
#include <QString>

class QIODevice;

// The pulse ranges of a record beside it: one line "elapsed seconds;max;min" per block of
// intervals that just exceeds a minute, lines ended by "\r\n".
namespace PulseRangeFile {

// A block closes once its intervals add up to more than this.
constexpr int BlockMs = 60000;

// The side file of an experiment file: every ".edf" of the file name becomes "-bp.csv"
// (rec.edf.settings -> rec-bp.csv.settings). A file name without ".edf" gets "-bp.csv"
// before its last suffix, so the experiment file itself is never the side file.
QString pathFor(const QString& experimentFile);

// Writes one line; false when the device took less than all of it.
bool writeLine(QIODevice* device, int elapsedMs, const PulseRangeSample& sample);
// The blocks of intervals in ms, in order; negative intervals (artefacts) are left out.
QList<std::pair<qint64, PulseRangeSample>> blocks(const QList<int>& intervalsMs);
// Replaces the file with the blocks of the intervals; false, with the reason logged, when
// it could not be written (the file is then missing).
bool write(const QString& path, const QList<int>& intervalsMs);
// The samples of the file in order (times null); empty when it cannot be read.
QList<PulseRangeSample> read(const QString& path);

} // namespace PulseRangeFile

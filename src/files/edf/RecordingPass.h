#pragma once

#include <QList>
#include <QString>

#include <functional>

class EDFReader;

// One pass over a whole recording in blocks of one second of every channel (the sampling
// rate truncated to whole samples), as the filtered copies and the text exports are made.
// The last block is filled up with zeros. Samples come negated, as the reader gives them.
namespace RecordingPass {

// Samples per block; 0, with the reason in why, for a recording that cannot be walked
// this way: no data signals, a rate below 1 Hz (no progress), or signals of different
// rates (signal 0's positions would read the others at the wrong times).
int blockSize(EDFReader* reader, QString* why = nullptr);

// Calls take with each block of samples multiplied by gain, in order; take may change the
// block in place. False when the recording is refused or take returns false.
bool run(EDFReader* reader, double gain, const std::function<bool(QList<QList<float>>&)>& take);

} // namespace RecordingPass

#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "signal/values/ChannelDim.h"

class EDFReader;
class EDFWriter;

// One pass over a whole recording in blocks of one second of every channel (the sampling
// rate truncated to whole samples), as the filtered copies and the text exports are made;
// a rate that is not a whole number of hertz is walked in whole records instead. The last
// block is filled up with zeros. Samples come negated, as the reader gives them.
namespace RecordingPass {

// Samples per block; 0, with the reason in why, for a recording that cannot be walked
// this way: no data signals, a rate below 1 Hz (no progress), or signals of different
// rates (signal 0's positions would read the others at the wrong times).
int blockSize(EDFReader* reader, QString* why = nullptr);

// Calls take with each block of samples multiplied by gain, in order; take may change the
// block in place. False when the recording is refused or take returns false.
bool run(EDFReader* reader, double gain, const std::function<bool(QList<QList<float>>&)>& take);

// The channels of a recording as a copy of the reader's samples must be written: labels,
// units, ranges (of the samples as the reader returns them) and signal 0's prefilters.
QList<ChannelDim> channels(EDFReader* reader);

// Gives a copy the recording's patient data and start, and room for its annotations;
// before the first block is written.
void prepareCopy(EDFReader* reader, EDFWriter& writer);

// Every annotation of the recording, stored in the writer at its onset; false when one
// could not be taken over (its onset or duration does not fit).
bool copyAnnotations(EDFReader* reader, EDFWriter& writer);

} // namespace RecordingPass

#pragma once

#include "signal/channels/MontageChannel.h"

#include <QList>

// The samples a trace plot has received but not drawn yet: one buffer per channel of
// the incoming blocks and, while a montage is set, one per montage channel. Buffers
// keep only their newest samples and keep their storage when emptied, so a steady
// stream of blocks does not allocate.
class PendingSamples
{
public:
    // One empty buffer per channel; the montage buffers are dropped.
    void setChannelCount(int count);
    // One empty buffer per montage channel; an empty montage draws the channels.
    void setMontage(const QList<MontageChannel>& montage);
    const QList<MontageChannel>& montage() const { return montageChannels; }
    bool hasMontage() const { return !montageChannels.isEmpty(); }

    // Appends the block's channels (extra ones are ignored) and their montage values;
    // each buffer then keeps at most its last `keep` samples.
    void append(const QList<QList<float>>& block, qsizetype keep);
    // Empties every buffer without freeing it.
    void clear();

    const QList<QList<float>>& raw() const { return rawBuffers; }
    const QList<QList<float>>& montaged() const { return montageBuffers; }
    // What the plot draws: the montage buffers while a montage is set.
    const QList<QList<float>>& drawn() const { return hasMontage() ? montageBuffers : rawBuffers; }

private:
    void appendMontage(const QList<QList<float>>& block, qsizetype keep);
    static void keepLast(QList<float>& buffer, qsizetype keep);

    QList<QList<float>> rawBuffers;
    QList<MontageChannel> montageChannels;
    QList<QList<float>> montageBuffers;
};

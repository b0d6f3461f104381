/*
 * Collects incoming blocks until they are drawn, computing montage values from each block as it
 * arrives. append fills the raw buffers first, then the montage buffers, and trims both to the
 * same limit. setChannelCount has to come before append, because block channels without a raw
 * buffer are dropped.
 */
#include "display/plot/PendingSamples.h"

#include <algorithm>

void PendingSamples::setChannelCount(int count)
{
    rawBuffers = QList<QList<float>>(std::max(0, count));
    // The montage itself stays set; appendMontage notices the size mismatch and recreates these
    // buffers with the next block.
    montageBuffers.clear();
}

void PendingSamples::setMontage(const QList<MontageChannel>& montage)
{
    montageChannels = montage;
    montageBuffers = QList<QList<float>>(montage.size());
}

void PendingSamples::append(const QList<QList<float>>& block, qsizetype keep)
{
    // A block with fewer channels than buffers leaves the remaining buffers unchanged.
    const qsizetype channels = std::min(block.size(), rawBuffers.size());
    for (qsizetype c = 0; c < channels; ++c) {
        QList<float>& buffer = rawBuffers[c];
        buffer.append(block[c]);
        keepLast(buffer, keep);
    }
    if (hasMontage())
        appendMontage(block, keep);
}

void PendingSamples::appendMontage(const QList<QList<float>>& block, qsizetype keep)
{
    if (montageBuffers.size() != montageChannels.size())
        montageBuffers = QList<QList<float>>(montageChannels.size());
    const qsizetype c = block.size();
    // The first channel sets the length for the whole montage, so its buffers grow in step.
    const qsizetype n = c > 0 ? block[0].size() : 0;
    for (qsizetype k = 0; k < montageChannels.size(); ++k) {
        const MontageChannel& channel = montageChannels[k];
        QList<float>& buffer = montageBuffers[k];
        const qsizetype start = buffer.size();
        buffer.resize(start + n);
        float* out = buffer.data() + start;
        const int i = channel.g1;
        const int j = channel.g2;
        // Without a valid g1 the channel gets plain zeros, with no offset applied, but still n of
        // them.
        if (i < 0 || i >= c) {
            std::fill(out, out + n, 0.0f);
        } else {
            // Channels shorter than the first one count their missing samples as 0.
            const QList<float>& source = block[i];
            const qsizetype sourceCount = std::min(n, source.size());
            // A g2 outside the block, such as -1, means no reference: r stays 0.
            const bool referenced = j >= 0 && j < c;
            const QList<float>* reference = referenced ? &block[j] : nullptr;
            const qsizetype referenceCount = referenced ? std::min(n, reference->size()) : 0;
            for (qsizetype t = 0; t < n; ++t) {
                const double x = t < sourceCount ? source[t] : 0.0;
                const double r = t < referenceCount ? (*reference)[t] : 0.0;
                // With x = 30, r = 10, scale 2 and offset 5 this stores 45.
                out[t] = float((x - r) * channel.scale + channel.offset);
            }
        }
        keepLast(buffer, keep);
    }
}

void PendingSamples::clear()
{
    for (QList<float>& buffer : rawBuffers)
        buffer.clear();
    for (QList<float>& buffer : montageBuffers)
        buffer.clear();
}

void PendingSamples::keepLast(QList<float>& buffer, qsizetype keep)
{
    // A negative limit counts as 0 and empties the buffer.
    keep = std::max<qsizetype>(0, keep);
    if (buffer.size() > keep)
        buffer.remove(0, buffer.size() - keep);
}

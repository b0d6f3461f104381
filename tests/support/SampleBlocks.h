#pragma once

#include <QList>

// How many samples each channel of a block holds. Blocks of empty channels are
// compared by this: compared element by element, Qt hands memcmp a null pointer
// for an empty channel that never held data, which is undefined behaviour.
inline QList<qsizetype> channelSizes(const QList<QList<float>>& block)
{
    QList<qsizetype> sizes;
    for (const QList<float>& channel : block)
        sizes.append(channel.size());
    return sizes;
}

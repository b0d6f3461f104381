#pragma once

#include "analysis/rhythm/RhythmNormalizer.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// State of one normalised index (meditation or concentration) of a processing chain.
struct MetaIndex
{
    RhythmNormalizer normaliser{0, 100, 0, 100, 1000, 0, 100, 10, 1000, 16, true};
    QList<int> channels; // montage positions whose rhythms feed the index
    QList<RhythmNormSample> history; // results kept for the next grab
    qint64 quietSince = -1; // first block without partial values; -1 while values arrive
    qint64 quietLimit = 1000; // ms without partial values before the level drops to 0
    QString name;

    // One processed block at blockTime (ms since the epoch).
    void step(qint64 blockTime)
    {
        if (channels.isEmpty())
            return;
        if (normaliser.partialValuesCount() == 0) {
            normaliser.lastSample.time = blockTime;
            if (quietSince == -1)
                quietSince = blockTime;
            if (blockTime - quietSince > quietLimit)
                normaliser.lastSample.level = 0;
        } else {
            quietSince = -1;
            normaliser.addValueFromPartial(blockTime);
        }
    }
};

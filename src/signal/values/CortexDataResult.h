/*
 * Holds the results of one sample block as a plain value; the has flags start false, so a
 * default-made one claims no spectrum, rhythm or index values.
 */
#pragma once

#include "signal/values/RhythmNormSample.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

// Everything computed from one sample block.
struct CortexDataResult
{
    QList<QList<float>> filteredData;
    QList<int> signalQuality;
    bool hasSpectrum = false;
    QList<QList<float>> spectra;
    bool hasRhythms = false;
    QList<QMap<QString, float>> rhythms;
    bool hasMeditation = false;
    RhythmNormSample meditation;
    bool hasConcentration = false;
    RhythmNormSample concentration;
};

Q_DECLARE_METATYPE(CortexDataResult)

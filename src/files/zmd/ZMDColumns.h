#pragma once

#include "analysis/rhythm/RhythmConstants.h"

#include <QString>
#include <QStringList>

// Column names of the ".zmd" rhythm table, in one place: the writer builds its header
// from them and the processing chain fills its rows by them.
namespace ZMDColumns {

inline const QString Timestamp = QStringLiteral("timestamp");
inline const QString SpectrumPower = QStringLiteral("spectrum_power");
inline const QString Quality = QStringLiteral("Q");
inline const QString Meditation = QStringLiteral("meditation");
inline const QString MeditationMinimum = QStringLiteral("meditation_thr_min");
inline const QString MeditationMaximum = QStringLiteral("meditation_thr_max");
inline const QString Concentration = QStringLiteral("concentration");
inline const QString ConcentrationMinimum = QStringLiteral("concentration_thr_min");
inline const QString ConcentrationMaximum = QStringLiteral("concentration_thr_max");

// The per-channel keys in column order: the five rhythm shares, then the amplitude.
inline const QStringList& ChannelKeys()
{
    static const QStringList keys = {AlphaName, BetaName,  GammaName,
                                     DeltaName, ThetaName, SpectrumPower};
    return keys;
}

// The column of one channel's value, "alpha_O1" for alpha of channel O1.
inline QString OfChannel(const QString& key, const QString& channel)
{
    return key + QLatin1Char('_') + channel;
}

} // namespace ZMDColumns

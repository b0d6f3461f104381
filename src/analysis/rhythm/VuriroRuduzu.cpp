/*
 * Serves the standard band table from a list built on the first call, and forwards folder creation
 * and time formatting to the core helpers.
 */
#include "analysis/rhythm/VuriroRuduzu.h"

#include "analysis/rhythm/RhythmConstants.h"
#include "core/files/FileUtilities.h"
#include "core/text/TextHelper.h"

VuriroRuduzu::VuriroRuduzu(QObject* parent) : QObject(parent)
{
}

QList<RhythmRef> VuriroRuduzu::StandardRhythms()
{
    static QList<RhythmRef> rhythms;
    if (rhythms.isEmpty()) {
        // Neighbouring bands share a limit: 14 Hz both ends alpha and starts beta, so a lookup by
        // frequency must pick a side.
        rhythms = {
            RhythmRef(AlphaName, AlphaSymbol, 8, 14, AlphaColorName),
            RhythmRef(BetaName, BetaSymbol, 14, 35, BetaColorName),
            RhythmRef(GammaName, GammaSymbol, 35, 50, GammaColorName),
            RhythmRef(DeltaName, DeltaSymbol, 0.5f, 4, DeltaColorName),
            RhythmRef(ThetaName, ThetaSymbol, 4, 8, ThetaColorName),
        };
    }
    // The copy shares its data until written, so a caller's edits leave the cached table
    // unchanged.
    return rhythms;
}

bool VuriroRuduzu::CreateDirIfNotExists(QString path)
{
    return FileUtilities::createIfNotExists(path);
}

QString VuriroRuduzu::timeToText(double seconds, bool withMilliseconds)
{
    return TextHelper::TimeToText(seconds, withMilliseconds);
}

QString VuriroRuduzu::dateTimeFileString(QDateTime time, bool withMilliseconds)
{
    return TextHelper::DateTimeFileString(time, withMilliseconds);
}

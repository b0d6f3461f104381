#pragma once

#include "support/EdfFixture.h"

#include <QList>
#include <QString>

// An EDF+ record as a belt writes it: ECG channels in microvolts (0.1 uV steps, stored
// negated as the program's recordings are), one-second data records and annotations. For
// tests of the heart-rate-variability module; samples usually come from SyntheticEcg.
namespace EcgRecord {

// Every channel holds rate x seconds samples (the last second is padded with zeros); the
// rate must be a whole number of samples per second.
bool write(const QString& path, const QList<QList<float>>& channels, int rate,
           const QList<EdfFixtureAnnotation>& annotations = {});
// One channel of microvolts, up to +-30 mV, kept in a physical dimension (unit, of
// microvoltsPerUnit each): the same stored values whatever the unit.
bool writeInUnit(const QString& path, const QList<float>& microvolts, int rate,
                 const QByteArray& unit, double microvoltsPerUnit);

} // namespace EcgRecord

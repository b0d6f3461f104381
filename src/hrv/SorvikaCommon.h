#pragma once

#include "frame/gridstudio/HrvOptions.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <utility>

class AbstractGridStudioSettings;
class ConnectionHelper;

// One spectral band of an ECG template: its name and its range in Hz (x lower, y upper).
using HrvBand = std::pair<QString, QPointF>;
using HrvBandTable = QList<HrvBand>;

// The process-wide registry of the heart-rate-variability module: the module's enums
// (declared with the grid-studio settings that store them), the Human and Rodent band
// tables and the conversions between the two RR dimensions. GUI thread only.
class SorvikaCommon : public QObject
{
    Q_OBJECT
public:
    using ECGProcessingTemplate = HrvOptions::ECGProcessingTemplate;
    using DimensionRR = HrvOptions::DimensionRR;
    using ExportListNameFormat = HrvOptions::ExportListNameFormat;
    static constexpr ECGProcessingTemplate Human = HrvOptions::Human;
    static constexpr ECGProcessingTemplate Rodent = HrvOptions::Rodent;
    static constexpr DimensionRR BPM = HrvOptions::BPM;
    static constexpr DimensionRR MS = HrvOptions::MS;

    // Band names in table order; a band's position is its index in both tables.
    static const QStringList BandNames;

    // Created on first use, never destroyed.
    static SorvikaCommon* Instance();

    // Where the belt page writes its records: the user's documents folder followed by
    // "Kolventa/Sorvika/Records/".
    static QString RecordsFolder();

    // Writes the range of a listed band (exact name) into the Rodent table for Rodent and
    // into the Human table for any other value, then emits templateChanged, even for an
    // unchanged range. False, and nothing changes, for an unlisted name.
    bool setBandRange(ECGProcessingTemplate templ, QString band, QPointF range);
    HrvBandTable bandTable(ECGProcessingTemplate templ) const;

    // Between beats per minute and milliseconds; 0 converts to 0 both ways, and a
    // negative (artifact) interval stays negative.
    static float convertDimension(float value, DimensionRR from, DimensionRR to);
    static float msToDimension(float ms, DimensionRR to);
    // "BPM" or "MS", untranslated; callers translate it in the context "DimensionRR".
    static QString dimensionKey(DimensionRR dimension);
    // The key translated in the context "DimensionRR" ("ms" or "bpm").
    static QString dimensionText(DimensionRR dimension);

    // Fills both band tables from the grid-studio band settings and keeps them in step:
    // a change of one band setting sends all five bands of its template again. The
    // connections go into the holder.
    static void followBandSettings(AbstractGridStudioSettings* settings,
                                   ConnectionHelper& connections);

signals:
    void templateChanged();

private:
    SorvikaCommon();

    HrvBandTable human;
    HrvBandTable rodent;
};

#pragma once

#include "core/settings/NTSettings.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the person chose for the spectral report ("RecordSpectralExport.xml" in the data
// folder): which rhythms and indexes become columns, how the analysis periods are cut,
// whether artefacts are cut out and channels joined, the rounding, and the rhythm-table
// index columns added.
class RecordSpectralExportSettings : public NTSettings
{
    Q_OBJECT

    NT_SETTING(bool, Alpha, true)
    NT_INFO(Alpha, Category, "2.EEGRhythms")
    NT_SETTING(bool, Beta, true)
    NT_INFO(Beta, Category, "2.EEGRhythms")
    NT_SETTING(bool, Gamma, false)
    NT_INFO(Gamma, Category, "2.EEGRhythms")
    NT_SETTING(bool, Delta, false)
    NT_INFO(Delta, Category, "2.EEGRhythms")
    NT_SETTING(bool, Theta, true)
    NT_INFO(Theta, Category, "2.EEGRhythms")
    NT_SETTING(bool, PowerIndex, true)
    NT_INFO(PowerIndex, Category, "3.EEGIndexes")
    NT_SETTING(bool, PowerSum, false)
    NT_INFO(PowerSum, Category, "3.EEGIndexes")
    NT_SETTING(bool, SumQuad, false)
    NT_INFO(SumQuad, Category, "3.EEGIndexes")
    NT_SETTING(bool, Percent, true)
    NT_INFO(Percent, Category, "3.EEGIndexes")
    NT_SETTING(bool, Dominant, false)
    NT_INFO(Dominant, Category, "3.EEGIndexes")
    NT_SETTING(bool, Sum, false)
    NT_INFO(Sum, Category, "3.EEGIndexes")
    NT_SETTING(bool, Avg, false)
    NT_INFO(Avg, Category, "3.EEGIndexes")
    NT_SETTING(bool, Amplitude, true)
    NT_INFO(Amplitude, Category, "3.EEGIndexes")
    NT_SETTING(bool, MaxAmplitude, false)
    NT_INFO(MaxAmplitude, Category, "3.EEGIndexes")
    NT_SETTING(bool, BetweenAnnotations, true)
    NT_INFO(BetweenAnnotations, Category, "1.General")
    NT_SETTING(bool, ExportZMDValues, false)
    NT_INFO(ExportZMDValues, Category, "1.General")
    NT_NUMBER(int, AnnotationIntervalGlueMs, 100, 0, 1000, 10)
    NT_INFO(AnnotationIntervalGlueMs, Category, "1.General")
    NT_INFO(AnnotationIntervalGlueMs, Suffix, " ms")
    NT_INFO(AnnotationIntervalGlueMs, VisibleBound, "BetweenAnnotations")
    NT_NUMBER(double, DataWindowSeconds, 60, 0.1, 600, 0.1)
    NT_INFO(DataWindowSeconds, Category, "1.General")
    NT_INFO(DataWindowSeconds, Suffix, " s")
    NT_INFO(DataWindowSeconds, Precision, "1")
    NT_INFO(DataWindowSeconds, VisibleBound, "!BetweenAnnotations")
    NT_SETTING(bool, RemoveArtifacts, true)
    NT_INFO(RemoveArtifacts, Category, "1.General")
    NT_SETTING(bool, JoinChannels, false)
    NT_INFO(JoinChannels, Category, "1.General")
    NT_NUMBER(int, Decimals, 2, -1, 5, 1)
    NT_INFO(Decimals, Category, "1.General")
    NT_SETTING(QString, ZMDIndexes, "")
    NT_INFO(ZMDIndexes, NotVisible, "true")

public:
    static inline const QString FileName = QStringLiteral("RecordSpectralExport.xml");

    // A rhythm column: its symbol, the setting that switches it on and its band in Hz.
    struct Rhythm
    {
        QString symbol;
        const char* setting;
        double low;
        double high;
    };
    // An index column: its code and the setting that switches it on.
    struct Index
    {
        QString code;
        const char* setting;
    };
    // In column order: α, β, θ, δ, γ.
    static const QList<Rhythm>& Rhythms();
    // In column order: PI, P, SP, %, dom, sum, avg, amp, ampMax.
    static const QList<Index>& Indexes();

    // Autosaving XML on the path; does not read the file, the owner calls reload().
    explicit RecordSpectralExportSettings(QString filePath = FileName);

    bool isOn(const char* setting) const;
    // The symbols and codes switched on, in column order.
    QStringList enabledRhythms() const;
    QStringList enabledIndexes() const;
    // The "ZMDIndexes" entries: split at ";", trimmed, empty ones dropped.
    QStringList zmdIndexEntries() const;
};

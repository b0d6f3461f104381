#pragma once

#include "analysis/report/ReportPeriod.h"
#include "files/export/XLSXHelper.h"

#include <QList>
#include <QString>
#include <QStringList>

class EDFReader;
class RecordSpectralExportSettings;

// One signal file of the spectral report and what its channels make it.
struct SpectralReportFile
{
    static inline const QString Ecg = QStringLiteral("ECG");
    static inline const QString Emg = QStringLiteral("EMG");
    static inline const QString Eeg = QStringLiteral("EEG");

    QString path;
    // Ecg, Emg, Eeg, or empty for a file the report leaves out.
    QString mark;
    // Held by the owner for as long as the report is built.
    EDFReader* reader = nullptr;

    // "ECG" for a channel named so, else "EMG", else "EEG" for a channel "O1" or "Fp1".
    static QString MarkOf(const QStringList& channelNames);
};

// The spectral report as a workbook: the sheet "Данные" with one row per analysis period
// and one block of columns per ECG or EEG file (patient and equipment above each block),
// and the sheet "Определения" with the meaning of the rhythm symbols and index codes in
// use. Its Russian texts are written as they stand.
class SpectralReportWorkbook
{
public:
    static inline const QString DataSheet = QStringLiteral("Данные");
    static inline const QString DefinitionsSheet = QStringLiteral("Определения");

    // "Название" (between annotations only), start, end and length.
    static QStringList periodColumns(bool betweenAnnotations);
    // The equipment field of the file's header: Latin-1, at most 80 characters, trimmed.
    static QString equipment(const EDFReader* reader);
    static XlsxTable data(const QList<SpectralReportFile>& files,
                          const QList<ReportPeriod>& periods, bool betweenAnnotations,
                          const RecordSpectralExportSettings& settings,
                          const QStringList& zmdColumns);
    static XlsxTable definitions(const RecordSpectralExportSettings& settings);
    static XlsxNamedTables build(const QList<SpectralReportFile>& files,
                                 const QList<ReportPeriod>& periods, bool betweenAnnotations,
                                 const RecordSpectralExportSettings& settings,
                                 const QStringList& zmdColumns);
};

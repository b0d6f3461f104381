#pragma once

#include "files/export/XLSXHelper.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// One column of the record report: a device or an index, its summary of the whole
// record and one value per window.
struct ReportColumn
{
    QString name;
    QString description;
    QList<QVariant> summary;
    QList<QVariant> series;
};

// The record report: every signal file of a record summarised over consecutive windows
// of one time constant. An EMG file gives its mean rectified amplitude per window, any
// other file the window means of the columns of its rhythm table. One sheet, a column
// per device or index and a row per window.
class RecordReport
{
    Q_DECLARE_TR_FUNCTIONS(RecordReport)
public:
    static inline const QString SheetName = QStringLiteral("Data");
    // The key under which the report holds readers while it reads them.
    static inline const QString ReaderKey = QStringLiteral("report");

    // The description of a device by name, empty when it has none.
    using Describe = std::function<QString(const QString& deviceName)>;

    // The window ends T, 2T ... while below the record's length, then the length itself
    // (to the millisecond): no window reaches past the record.
    static ReportColumn timeColumn(double durationSeconds, int timeConstant);
    // The mean rectified amplitude of the file's first signal per window, of the samples
    // before the record's end (the zeros that fill the file's last data record are none);
    // false (no column) when the file cannot be read.
    static bool emgColumn(const QString& path, double durationSeconds, int timeConstant,
                          const Describe& describe, ReportColumn* column);
    // The window means of every column of the file's rhythm table, "meditation" first and
    // "concentration" second, at most `windows` of them: the rows after the last full
    // window make the last one when the record has it. None without a readable table.
    static QList<ReportColumn> rhythmColumns(const QString& path, int timeConstant,
                                             qsizetype windows);
    // All columns: time first, then the files in order ("EMG" in the path makes a file an
    // EMG column). durationSeconds is where the record ends; a last window in which no
    // column has a value is left out.
    static QList<ReportColumn> columns(double durationSeconds, int timeConstant,
                                       const QStringList& signalFiles, const Describe& describe);
    // The sheet, one row per window: the columns turned into rows and transposed.
    static XlsxTable sheet(const QList<ReportColumn>& columns);
};

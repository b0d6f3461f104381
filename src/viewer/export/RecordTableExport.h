#pragma once

#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class FileExportData;

// The table of a recording's files at one sampling rate: a time column, one column per
// channel of every file resampled second by second to that rate, and two annotation
// columns from the first file. Written ";"-separated in the table form of
// NumericTableCSV, one block of seconds at a time, so a long record never sits in
// memory whole. The table ends where the last sample of any file does, and holds the
// first file's annotations after it in its last row; shorter files read 0 after their end.
class RecordTableExport
{
    Q_DECLARE_TR_FUNCTIONS(RecordTableExport)
public:
    enum class Interpolation { Bicubic, Bilinear };

    static inline const QString TimeColumn = QStringLiteral("T, ms");
    static inline const QString AnnotationTimeColumn = QStringLiteral("ANN(T, ms)");
    static inline const QString AnnotationColumn = QStringLiteral("ANN");

    // The files in table order; each must outlive the export.
    RecordTableExport(QList<const FileExportData*> files, int rate,
                      Interpolation interpolation = Interpolation::Bicubic);

    QStringList columns() const;
    qint64 rowCount() const;
    // The time of row i in ms: i times the row spacing, truncated.
    qint64 rowTime(qint64 row) const;
    // Where the table ends, in seconds: where the samples of its longest file do.
    double endSeconds() const;
    // The row an annotation at timeMs is written to: the row before the first one at or
    // after it (row 0 for the first), the last row when none is; -1 without rows.
    qint64 annotationRow(qint64 timeMs) const;
    // The record's Duration when its description has one (0: unknown): it tells where
    // the samples of a file end, before the zeros its writer added (FileExportData).
    void setRecordSeconds(double seconds) { recordSeconds = seconds; }

    // Writes the table beside the path and puts it there only when complete; false with
    // errorString() otherwise, and an existing file stays as it was.
    bool write(const QString& path);
    QString errorString() const { return error; }
    // The files that could not be read; their columns hold 0.
    QStringList unreadFiles() const { return unread; }
    // How many cells are held in memory at most (whole seconds of rows, at least one).
    void setBlockCells(qint64 cells) { blockCells = cells; }

    // An annotation text as one table cell: separators and line breaks become blanks.
    static QString cellText(QString text);

private:
    QList<const FileExportData*> files;
    int rate = 0;
    Interpolation interpolation = Interpolation::Bicubic;
    // About 32 MB of table cells whatever the record's length.
    qint64 blockCells = qint64(1) << 20;
    double recordSeconds = 0;
    QString error;
    QStringList unread;
};

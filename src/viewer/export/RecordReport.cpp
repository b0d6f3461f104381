/*
 * Builds the record report in memory. The time column comes first, and its number of windows is
 * the limit handed to rhythmColumns, while emgColumn walks the same window boundaries by itself.
 * EMG files are read as samples through a leased reader, other files as the text lines of their
 * rhythm table. The finished columns go to sheet, which lays each one out as a row with an equally
 * long lead-in and then transposes the rows. Durations and the time constant are in seconds, the
 * times in the rhythm table are compared in milliseconds.
 */
#include "viewer/export/RecordReport.h"

#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "viewer/record/RecordFiles.h"
#include "viewer/record/RhythmTableText.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// Looks the text up in the translation context "Generic", not in the one that the class's own tr
// would use.
QString generic(const char* text)
{
    return QCoreApplication::translate("Generic", text);
}

// Where a window of a record of that length ends; a rounding error of the Duration does
// not open a window of its own.
bool before(double seconds, double durationSeconds)
{
    return seconds < durationSeconds - 1e-6;
}

// Samples whose time lies before the given second; a rounding error of the product does
// not add one.
qint64 samplesBefore(double seconds, double rate)
{
    // At 250 Hz, 10.4 s gives 2600 samples; 10.401 s gives 2600.25, rounded up to 2601, because
    // sample 2600 lies at 10.4 s and so still before the end.
    return seconds > 0 ? qint64(std::ceil(seconds * rate - 1e-6)) : 0;
}

} // namespace

// For 25 s and a constant of 10 the series is 10, 20, 25; for 20 s it is 10, 20, with no empty
// window after it. A constant of 0 or less gives an empty series, since the loop would otherwise
// never advance.
ReportColumn RecordReport::timeColumn(double durationSeconds, int timeConstant)
{
    ReportColumn column;
    column.name = generic("Device");
    for (qint64 start = 0; timeConstant > 0 && before(double(start), durationSeconds);) {
        start += timeConstant;
        // The last window ends with the record, to the millisecond.
        if (before(double(start), durationSeconds))
            column.series.append(start);
        else
            column.series.append(std::round(durationSeconds * 1000.0) / 1000.0);
    }
    return column;
}

// Averages the absolute values of channel 0 window by window and keeps a running total for the
// average of the whole record. The loop runs on the same condition as timeColumn, so for the same
// duration and constant both series have the same length.
bool RecordReport::emgColumn(const QString& path, double durationSeconds, int timeConstant,
                             const Describe& describe, ReportColumn* column)
{
    EDFReaderLease reader = EDFReaderDepo::Instance()->lease(path, ReaderKey);
    if (!reader->open() || timeConstant <= 0)
        return false;
    column->name = QFileInfo(path).completeBaseName();
    column->description = describe ? describe(column->name) : QString();
    const double rate = reader->samplingRate();
    // Caps the samples at the record's end, so that filling zeros lower neither the last window
    // nor the average.
    const qint64 samples =
        std::min(reader->lengthSamples(), samplesBefore(durationSeconds, rate));
    const qint64 count = qint64(timeConstant * rate);
    double total = 0;
    qint64 y = 0;
    for (; before(double(y), durationSeconds); y += timeConstant) {
        const qint64 first = qint64(y * rate);
        double value = 0;
        // A file shorter than the record still gets a 0 for each remaining window, which keeps its
        // rows level with the time column.
        if (first < samples) {
            // At 250 Hz with a constant of 10 and 6250 samples, the third window starts at 5000
            // and takes the remaining 1250, not 2500; its sum is divided by that shorter length.
            const qint64 length = first + count < samples ? count : samples - first;
            if (length >= 1) {
                double sum = 0;
                for (double x : reader->getChannelData(0, first, length))
                    sum += std::abs(x);
                value = sum / double(length);
                total += sum;
            }
        }
        column->series.append(value);
    }
    const QString uv = generic("uV");
    const double average = samples > 0 ? total / double(samples) : 0.0;
    // A record without length closes no window; its power is written as 0.
    const double power = samples > 0 && y > 0 ? average / double(y) : 0.0;
    column->summary = {generic("Average") + QStringLiteral(", ") + uv, average, QString(),
                       generic("Instantaneous power") + QStringLiteral(", ") + uv
                           + QLatin1Char('/') + generic("s"),
                       power};
    return true;
}

// Goes through the whole table once per column of the header, collecting values in window until a
// row reaches the threshold. Column 0 holds the row times and gets no column of its own. A table
// of fewer than four lines, the header included, gives no columns.
QList<ReportColumn> RecordReport::rhythmColumns(const QString& path, int timeConstant,
                                                qsizetype windows)
{
    QList<ReportColumn> columns;
    QStringList lines;
    if (timeConstant <= 0 || !RhythmTableText::readLines(RecordFiles::rhythmTable(path), &lines)
        || lines.size() < 4)
        return columns;
    const QStringList header = lines[0].split(QLatin1Char(';'));
    QStringList names;
    for (const QString& cell : header)
        names.append(cell.trimmed());
    // Windows are counted from the time of the first data row, not from zero.
    const qint64 t0 = lines[1].section(QLatin1Char(';'), 0, 0).trimmed().toLongLong();
    const QString name = QFileInfo(path).completeBaseName();
    const QString meditation = QStringLiteral("meditation");
    const QString concentration = QStringLiteral("concentration");
    const qint64 step = qint64(timeConstant) * 1000;

    for (int i = 1; i < header.size(); ++i) {
        const QString index = header[i].trimmed();
        if (index.isEmpty())
            continue;
        ReportColumn column;
        column.name = name;
        double total = 0;
        qint64 counted = 0;
        QList<double> window;
        // The headset's indices are computed only once their thresholds are known; a row
        // whose thresholds are both -1 holds a 0 that is no value, and a window of such
        // rows is left empty rather than shown as 0.
        const bool percent = index == meditation || index == concentration;
        const qsizetype low = percent ? names.indexOf(index + QStringLiteral("_thr_min")) : -1;
        const qsizetype top = percent ? names.indexOf(index + QStringLiteral("_thr_max")) : -1;
        // An index without both threshold columns counts in every row. The cells can be indexed
        // directly because the row loop has already skipped rows shorter than the header.
        const auto computed = [low, top](const QStringList& cells) {
            return low < 0 || top < 0 || RhythmTableText::number(cells[low]) != -1
                   || RhythmTableText::number(cells[top]) != -1;
        };
        const auto closeWindow = [&column, &window] {
            // An empty window still appends a cell; without it, all later windows of this column
            // would move up one row.
            if (window.isEmpty()) {
                column.series.append(QString());
                return;
            }
            double mean = 0;
            // Each share is rounded to single precision before it is added, so the mean can differ
            // in its last digits from a plain sum divided by the count.
            for (double value : std::as_const(window))
                mean += float(value / double(window.size()));
            column.series.append(mean);
            window.clear();
        };
        qint64 threshold = step;
        for (qsizetype l = 1; l < lines.size(); ++l) {
            const QStringList cells = lines[l].split(QLatin1Char(';'));
            if (cells.size() < header.size())
                continue;
            const qint64 time = cells[0].trimmed().toLongLong();
            if (computed(cells)) {
                const double v = float(RhythmTableText::number(cells[i]));
                window.append(v);
                total += v;
                ++counted;
            }
            // The row that reaches the threshold belongs to the window it closes. With rows each
            // second from 0 and a constant of 10, the first window takes the rows from 0 to 10000
            // ms, eleven of them, and the next those from 11000 to 20000, ten.
            if (time - t0 >= threshold) {
                closeWindow();
                threshold += step;
            }
        }
        // The rows after the last full window make the record's last window, which ends
        // with the record; rows past the record's end make none.
        if (!window.isEmpty() && column.series.size() < windows)
            closeWindow();
        // A table that runs on past the record can close more windows than the time column has;
        // the surplus is cut.
        if (column.series.size() > windows)
            column.series.resize(windows);
        // A percent index that was never computed gets an empty average, as its windows do; any
        // other index without rows gets 0.
        const QVariant average = counted > 0 ? QVariant(total / double(counted))
                                 : percent   ? QVariant(QString())
                                             : QVariant(0.0);
        column.summary = {index,
                          generic("Average") + (percent ? QStringLiteral(", %") : QString()),
                          average};
        // The position for "concentration" is limited by the list's size, as inserting past the
        // end is not allowed. If it comes first it lands at 0, and a "meditation" found next is
        // put in front of it.
        if (index == meditation)
            columns.insert(0, column);
        else if (index == concentration)
            columns.insert(std::min<qsizetype>(1, columns.size()), column);
        else
            columns.append(column);
    }
    return columns;
}

QList<ReportColumn> RecordReport::columns(double durationSeconds, int timeConstant,
                                          const QStringList& signalFiles,
                                          const Describe& describe)
{
    QList<ReportColumn> result{timeColumn(durationSeconds, timeConstant)};
    // Taken before any trimming, so each rhythm table is held to the full number of windows.
    const qsizetype windows = result.first().series.size();
    for (const QString& path : signalFiles) {
        if (path.contains(QLatin1String("EMG"))) {
            ReportColumn column;
            if (emgColumn(path, durationSeconds, timeConstant, describe, &column))
                result.append(column);
        } else {
            result += rhythmColumns(path, timeConstant, windows);
        }
    }
    // A last window shorter than the rhythm table's step holds none of its rows: without a
    // value in any column it is no row.
    qsizetype filled = 0;
    // Starts at 1 because the time column is always full and would hide the missing values. A
    // single EMG column is enough to keep all windows, as it has a value in each.
    for (qsizetype c = 1; c < result.size(); ++c)
        filled = std::max(filled, result[c].series.size());
    // With no device column at all, the time column stays whole.
    if (result.size() > 1 && filled < windows)
        result.first().series.resize(filled);
    return result;
}

// Pads each summary to the longest one, so that the series begin at the same sheet row in every
// column. With an EMG summary of five cells and a rhythm summary of three, the latter gets two
// blanks, and all series start after 3 + 5 + 1 = 9 cells.
XlsxTable RecordReport::sheet(const QList<ReportColumn>& columns)
{
    qsizetype summaryLength = 0;
    for (const ReportColumn& column : columns)
        summaryLength = std::max(summaryLength, column.summary.size());
    XlsxTable rows;
    for (qsizetype c = 0; c < columns.size(); ++c) {
        const ReportColumn& column = columns[c];
        QList<QVariant> row{column.name, column.description, QString()};
        row += column.summary;
        for (qsizetype k = column.summary.size(); k < summaryLength; ++k)
            row.append(QString());
        // Only the first column, the time column, carries the label; the others get a blank cell
        // to stay level.
        row.append(c == 0 ? QStringLiteral("T, ") + generic("s") : QString());
        row += column.series;
        rows.append(row);
    }
    return XLSXHelper::transpose(rows);
}

/*
 * Lays out the results of one experiment as worksheets or CSV text. writeXlsxSheet() adds a sheet
 * for the current segment, and toCsvText() arranges much the same columns in a table of strings;
 * both take their intervals from intervalogram(). writeRRDataSheet() instead collects raw
 * intervals in one sheet that further calls on the same workbook extend. Each group of columns
 * fills from the top on its own, so cells in one row but in different groups do not belong
 * together.
 */
#include "hrv/export/ExperimentExport.h"

#include "core/text/TextHelper.h"
#include "files/export/AnnotationCells.h"
#include "files/export/XlsxWorkbook.h"
#include "hrv/experiment/Experiment.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

const QString DataSheet = QStringLiteral("Data");
// Chart places (top-left cell from 1) and size in pixels.
constexpr int ChartColumn = 14;
// The charts start 17 rows apart. At the usual row height of 20 pixels a chart of 300 pixels
// covers 15 rows, which leaves a gap of two.
constexpr int IntervalChartRow = 1;
constexpr int DeviationChartRow = 18;
constexpr int SpectrumChartRow = 35;
constexpr int ChartWidth = 700;
constexpr int ChartHeight = 300;

// Worksheet columns.
enum Column {
    // Columns count from 1, as in the worksheet. Columns 7 and 10 stay empty and separate the
    // groups.
    TimeColumn = 1,
    IntervalColumn = 2,
    LabelColumn = 3,
    ParamColumn = 4,
    ValueColumn = 5,
    UnitColumn = 6,
    DeviationColumn = 8,
    CountColumn = 9,
    FrequencyColumn = 11,
    SpectrumColumn = 12,
    // One more than the last column in use, so each line of the CSV table ends with an empty cell
    // and therefore with a separator.
    CsvColumns = 13,
};

XlsxColumnChart chart(const QString& title, int row, XlsxRange categories, XlsxRange values)
{
    XlsxColumnChart c;
    c.title = title;
    c.row = row;
    c.column = ChartColumn;
    c.width = ChartWidth;
    c.height = ChartHeight;
    c.series.append({QString(), categories, values});
    return c;
}

XlsxRange columnRange(int column, int firstRow, int lastRow)
{
    return {firstRow, column, lastRow, column};
}

// The shortest digits that read back as the value the worksheet holds: fixed decimals
// turned small indices such as VRI into zeros.
QString valueText(float value)
{
    char buffer[64];
    // No terminating zero is written, so the length comes from the returned pointer. The shorter
    // notation wins: 0.00004 becomes "4e-05".
    const auto written = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return QString::fromLatin1(buffer, written.ptr - buffer);
}

} // namespace

ExperimentExport::ExperimentExport(const Experiment& experiment)
    : experiment(experiment)
{
}

QString ExperimentExport::baseName() const
{
    QString name = QFileInfo(experiment.getFilepath()).fileName();
    const QString suffix = QStringLiteral(".settings");
    // The record's own extension goes too when it is .edf: "a.edf.settings" gives "a", but
    // "a.txt.settings" gives "a.txt".
    if (name.contains(QStringLiteral(".edf") + suffix))
        return name.remove(QStringLiteral(".edf") + suffix);
    if (name.endsWith(suffix))
        name.chop(suffix.size());
    return name;
}

QString ExperimentExport::segmentSuffix() const
{
    // A single segment needs no mark. Otherwise the index, which counts from 0, is shown from 1:
    // index 1 gives " S2", with the leading space.
    if (experiment.segments().size() == 1)
        return QString();
    return QLatin1Char(' ') + tr("S") + QString::number(experiment.currentSegment() + 1);
}

QString ExperimentExport::recordDateText() const
{
    int numbers[5] = {0, 0, 0, 0, 0};
    QString recordFile = experiment.getFilepath();
    // The experiment file is named after its record plus this suffix; without it the path leads to
    // the record, whose creation time is wanted.
    if (recordFile.endsWith(QStringLiteral(".settings")))
        recordFile.chop(QStringLiteral(".settings").size());
    const QFileInfo info(recordFile);
    const QDateTime created = info.exists() ? info.birthTime() : QDateTime();
    // An invalid date has the year 0. That happens when the record does not exist or the file
    // system keeps no creation time, and the file name is tried instead.
    if (created.date().year() != 0) {
        numbers[0] = created.date().year();
        numbers[1] = created.date().month();
        numbers[2] = created.date().day();
        numbers[3] = created.time().hour();
        numbers[4] = created.time().minute();
    } else {
        // Records are named by the time they started: yyyy.MM.dd-hh.mm.ss.zzz[-serial].
        const QString base = baseName();
        const QStringList parts = TextHelper::multisplit(
            base, {QStringLiteral("."), QStringLiteral("-")}, Qt::SkipEmptyParts);
        // The layout has five dots and a dash. Its first five parts are year, month, day, hour and
        // minute; the seconds and what follows are left out.
        if (base.count(QLatin1Char('.')) >= 5 && base.contains(QLatin1Char('-'))
            && parts.size() > 4) {
            for (int i = 0; i < 5; ++i)
                numbers[i] = parts[i].toInt();
        }
    }
    auto two = [](int value) { return TextHelper::zeroPad(value, 2); };
    // Worksheet names may contain neither colons nor slashes, hence the dots. The year keeps two
    // digits, and zeros remain throughout if neither source gave a time.
    return two(numbers[0] % 100) + QLatin1Char('.') + two(numbers[1]) + QLatin1Char('.')
           + two(numbers[2]) + QLatin1Char(' ') + two(numbers[3]) + QLatin1Char('.')
           + two(numbers[4]);
}

QString ExperimentExport::sheetName(SorvikaCommon::ExportListNameFormat format) const
{
    const QString suffix = segmentSuffix();
    const QString namePart =
        format == HrvOptions::ExportList_Filename ? baseName() : recordDateText();
    QString subject;
    if (format == HrvOptions::ExportList_Name_DateTime) {
        subject = experiment.getPatientName();
        // The subject gives way so that the time and the segment stay readable. The 3 covers two
        // "|" separators and one spare character: with a limit of 31, a time of 14 and a suffix of
        // 3, the subject gets 31 - 14 - 3 - 3 = 11 characters.
        const qsizetype room =
            XlsxWorkbook::MaximumSheetNameLength - namePart.size() - suffix.size() - 3;
        if (room >= 0 && room < subject.size())
            subject.truncate(room);
    }
    QStringList parts;
    for (const QString& part : {subject, namePart, suffix}) {
        // Skipping empty parts avoids a leading or doubled "|", for example when the subject has
        // no name.
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QLatin1Char('|'));
}

QList<ExperimentExport::IntervalRow> ExperimentExport::intervalogram(double startMs) const
{
    // From the R-peak times, never from display values converted back: whole bpm would
    // move every interval by milliseconds and the time column by seconds over a record.
    QList<IntervalRow> rows;
    const QList<double>& peaks = experiment.rPeaks();
    const QList<int>& marked = experiment.markedRR();
    double time = startMs;
    // Every interval added brings a rounding error of the largest time.
    double magnitude = std::fabs(startMs);
    for (double peak : peaks)
        magnitude = std::max(magnitude, std::fabs(peak));
    // Interval i lies between peaks i and i + 1, so the last peak starts none. An interval marked
    // 0 or less gives no row and adds no time, which closes the gap: peaks 0, 800, 1700, 2500 with
    // marks 800, -900, 800 and a start of 0 give rows at 0 and 800.
    for (qsizetype i = 0; i < marked.size() && i + 1 < peaks.size(); ++i) {
        if (marked[i] <= 0)
            continue;
        // The second argument grows with the number of rows: the third row passes three times the
        // magnitude.
        rows.append({RRSeries::truncatedMs(time, magnitude * double(rows.size() + 1)),
                     marked[i]});
        // The unrounded difference of the peaks is added, not the whole milliseconds in marked, so
        // rounding does not build up along the column.
        time += peaks[i + 1] - peaks[i];
    }
    return rows;
}

void ExperimentExport::writeXlsxSheet(XlsxWorkbook* workbook,
                                      SorvikaCommon::ExportListNameFormat format) const
{
    XlsxSheet* sheet = workbook->addSheet(sheetName(format));
    sheet->write(1, TimeColumn, tr("T, ms"));
    sheet->write(1, IntervalColumn, tr("RR, ms"));

    // The intervalogram starts at the R peak where the segment's window starts.
    const QList<double>& peaks = experiment.rPeaks();
    // The empty list is handled first because std::clamp() is undefined when the upper bound, here
    // -1, is below the lower one.
    const double start =
        peaks.isEmpty()
            ? 0.0
            : peaks[std::clamp<qsizetype>(experiment.segmentStart(), 0, peaks.size() - 1)];
    const QMap<qint64, QString> labels = experiment.readLabels();
    QSet<qint64> written;
    int row = 1;
    for (const IntervalRow& interval : intervalogram(start)) {
        ++row;
        sheet->write(row, TimeColumn, interval.time);
        sheet->write(row, IntervalColumn, interval.rr);
        const qint64 end = qint64(interval.time) + interval.rr;
        QString cell;
        // Both ends of the interval count, so a label on a shared border matches two rows. The
        // written set gives it to the first: with rows at 800 and 1600, both 800 long, a label at
        // 1600 goes to the row at 800.
        for (auto it = labels.lowerBound(interval.time);
             it != labels.cend() && it.key() <= end; ++it) {
            if (written.contains(it.key()))
                continue;
            written.insert(it.key());
            AnnotationCells::append(cell, it.value());
        }
        if (!cell.isEmpty())
            sheet->write(row, LabelColumn, cell);
    }
    // The heading is written after the rows because only now is it known whether a label found a
    // place.
    if (!written.isEmpty())
        sheet->write(1, LabelColumn, QCoreApplication::translate("Generic", "Label"));
    // The unit the histogram was counted in.
    const QString dimension = SorvikaCommon::dimensionText(experiment.displayDimension());
    // Row 1 is the heading, so row - 1 is the number of intervals. A chart needs at least three of
    // them; with three, it covers rows 2 to 4.
    if (row - 1 > 2) {
        sheet->insertChart(chart(tr("Intervallogramm") + QStringLiteral(", ")
                                     + SorvikaCommon::dimensionText(SorvikaCommon::MS),
                                 IntervalChartRow, XlsxRange(),
                                 columnRange(IntervalColumn, 2, row)));
    }

    sheet->write(1, ParamColumn, tr("Param"));
    row = 1;
    for (const HrvStatRow& stat : experiment.stats()) {
        // Row advances only after this test, so a value that could not be computed leaves no gap
        // in the list.
        if (!std::isfinite(stat.value))
            continue;
        ++row;
        sheet->write(row, ParamColumn, stat.name);
        sheet->write(row, ValueColumn, double(stat.value));
        sheet->write(row, UnitColumn, stat.unit);
    }
    // One row stays blank below the statistics: if the last one is in row 9, the subject goes to
    // row 11 and the comment to row 12.
    row += 2;
    sheet->write(row, ParamColumn, QCoreApplication::translate("Generic", "Subject"));
    sheet->write(row, ValueColumn, experiment.getPatientName());
    sheet->write(row + 1, ParamColumn, QCoreApplication::translate("Generic", "Comment"));
    sheet->write(row + 1, ValueColumn, experiment.getPatientComment());

    sheet->write(1, DeviationColumn, tr("Deviation"));
    sheet->write(2, DeviationColumn, dimension);
    sheet->write(2, CountColumn, tr("Values"));
    const QMap<int, int>& histogram = experiment.histogram();
    // Two heading rows come first, so data and chart ranges start at row 3. The map is walked by
    // ascending key, which puts the bins in order along the axis.
    row = 2;
    for (auto it = histogram.cbegin(); it != histogram.cend(); ++it) {
        ++row;
        sheet->write(row, DeviationColumn, it.key());
        sheet->write(row, CountColumn, it.value());
    }
    if (!histogram.isEmpty()) {
        sheet->insertChart(chart(tr("Deviation") + QStringLiteral(", ") + dimension,
                                 DeviationChartRow, columnRange(DeviationColumn, 3, row),
                                 columnRange(CountColumn, 3, row)));
    }

    sheet->write(1, FrequencyColumn, tr("Spectrum"));
    sheet->write(2, FrequencyColumn, tr("Frequency"));
    sheet->write(2, SpectrumColumn, tr("Values"));
    const QList<float>& frequencies = experiment.spectrumFrequencies();
    const QList<float>& spectrum = experiment.spectrum();
    row = 2;
    for (qsizetype i = 0; i < frequencies.size() && i < spectrum.size(); ++i) {
        if (!std::isfinite(frequencies[i]) || !std::isfinite(spectrum[i]))
            continue;
        ++row;
        sheet->write(row, FrequencyColumn, double(frequencies[i]));
        sheet->write(row, SpectrumColumn, double(spectrum[i]));
    }
    // The second test makes sure that at least one finite pair was written; otherwise the range
    // would run backwards from row 3 to row 2.
    if (frequencies.size() > 2 && row > 2) {
        sheet->insertChart(chart(tr("Spectrum"), SpectrumChartRow,
                                 columnRange(FrequencyColumn, 3, row),
                                 columnRange(SpectrumColumn, 3, row)));
    }
    sheet->autosizeColumnWidth();
}

void ExperimentExport::writeRRDataSheet(XlsxWorkbook* workbook) const
{
    XlsxSheet* sheet = nullptr;
    int row = 1;
    if (workbook->hasSheet(DataSheet)) {
        workbook->selectSheet(DataSheet);
        sheet = workbook->currentSheet();
        // New rows go below those of earlier calls: if the last used row is 501, the next interval
        // lands in 502. The lower bound of 1 protects the heading row.
        row = std::max(1, sheet->dimension().lastRow);
    } else {
        sheet = workbook->addSheet(DataSheet);
        sheet->write(1, 1, QStringLiteral("T, ms"));
        sheet->write(1, 2, QStringLiteral("RR, ms"));
        sheet->write(1, 3, QStringLiteral("ЧСС, уд./мин"));
        sheet->write(1, 4, QStringLiteral("Метка"));
    }
    const QList<int>& intervals = experiment.rawRR();
    const QList<double>& peaks = experiment.rPeaks();
    const QMap<qint64, QString> labels = experiment.readLabels();
    auto nextLabel = labels.cbegin();
    // Raw intervals are taken as they are, without the test for marked ones in intervalogram(),
    // and are placed at their peak's own time in the record.
    for (qsizetype i = 0; i < intervals.size() && i < peaks.size(); ++i) {
        ++row;
        const qint64 time = qint64(peaks[i]);
        sheet->write(row, 1, time);
        sheet->write(row, 2, intervals[i]);
        // Two R peaks less than 1 ms apart have no heart rate; the cell stays empty.
        if (intervals[i] != 0)
            sheet->write(row, 3, 60000 / intervals[i]);
        QString cell;
        // The iterator moves on across rows, so each label is used at most once. A row takes the
        // labels since the previous peak up to its own: with peaks at 800 and 1600, a label at
        // 1000 goes to the row of 1600. This relies on peaks in ascending order.
        for (; nextLabel != labels.cend() && nextLabel.key() <= time; ++nextLabel)
            AnnotationCells::append(cell, nextLabel.value());
        if (!cell.isEmpty())
            sheet->write(row, 4, cell);
    }
    sheet->autosizeColumnWidth();
}

QString ExperimentExport::toCsvText(const QString& columnSeparator,
                                    const QString& lineSeparator) const
{
    const QList<HrvStatRow>& stats = experiment.stats();
    const QList<float>& frequencies = experiment.spectrumFrequencies();
    const QList<float>& spectrum = experiment.spectrum();
    // The table gets its size beforehand because cell() cannot add rows. The extra four make room
    // for the headings: 500 frequencies start at index 2 and end at 501, within 504 rows.
    const qsizetype rows = std::max({frequencies.size(), experiment.rhythmogram().size(),
                                     stats.size()})
                           + 4;
    QList<QStringList> table(rows, QStringList(CsvColumns));
    // Rows count from 0 here, but columns from 1, so that the worksheet's column constants can be
    // used unchanged.
    auto cell = [&table](qsizetype row, int column) -> QString& {
        return table[row][column - 1];
    };
    cell(0, TimeColumn) = tr("T, ms");
    cell(0, IntervalColumn) = tr("RR, ms");
    cell(0, ParamColumn) = tr("Param");
    cell(0, DeviationColumn) = tr("Deviation");
    cell(1, DeviationColumn) = SorvikaCommon::dimensionText(experiment.displayDimension());
    cell(1, CountColumn) = tr("Values");
    cell(0, FrequencyColumn) = tr("Spectrum");
    cell(1, FrequencyColumn) = tr("Frequency");
    cell(1, SpectrumColumn) = tr("Values");

    qsizetype row = 1;
    // Times start at 0 here, whereas the worksheet starts at the R peak of the segment.
    for (const IntervalRow& interval : intervalogram(0.0)) {
        cell(row, TimeColumn) = QString::number(interval.time);
        cell(row, IntervalColumn) = QString::number(interval.rr);
        ++row;
    }
    row = 1;
    for (const HrvStatRow& stat : stats) {
        if (!std::isfinite(stat.value))
            continue;
        cell(row, ParamColumn) = stat.name;
        cell(row, ValueColumn) = valueText(stat.value);
        cell(row, UnitColumn) = stat.unit;
        ++row;
    }
    row = 2;
    const QMap<int, int>& histogram = experiment.histogram();
    for (auto it = histogram.cbegin(); it != histogram.cend(); ++it, ++row) {
        cell(row, DeviationColumn) = QString::number(it.key());
        cell(row, CountColumn) = QString::number(it.value());
    }
    row = 2;
    for (qsizetype i = 0; i < frequencies.size() && i < spectrum.size(); ++i) {
        if (!std::isfinite(frequencies[i]) || !std::isfinite(spectrum[i]))
            continue;
        // QString::number() ignores the user's locale, so the decimal mark is a point and cannot
        // clash with a comma as column separator.
        cell(row, FrequencyColumn) = QString::number(double(frequencies[i]), 'f', 4);
        cell(row, SpectrumColumn) = QString::number(double(spectrum[i]), 'f', 2);
        ++row;
    }

    // The record's name stands alone on the first line, above the headings, so the table begins on
    // the second.
    QString text = baseName() + segmentSuffix() + lineSeparator;
    for (const QStringList& line : std::as_const(table))
        text += line.join(columnSeparator) + lineSeparator;
    return text;
}

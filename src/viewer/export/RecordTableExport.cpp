/*
 * Brings recordings of different sampling rates onto one row rate and writes them as a single
 * table. The layout comes from columns, while rowCount, rowTime and annotationRow place rows and
 * marks on the common clock. With these, write leases a reader per file, assigns the first file's
 * annotations to rows, then fills and writes the table in blocks of whole seconds, so that a long
 * record is not held in memory at once. When write returns false, error has the reason; files that
 * could not be read are listed in unread and do not make it fail.
 */
#include "viewer/export/RecordTableExport.h"

#include "analysis/report/ReportKernels.h"
#include "core/csv/NumericTableCSV.h"
#include "core/files/FileUtilities.h"
#include "files/export/AnnotationCells.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "viewer/export/FileExportData.h"

#include <QDebug>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

RecordTableExport::RecordTableExport(QList<const FileExportData*> fileList, int samplingRate,
                                     Interpolation interpolationKind)
    : files(std::move(fileList)), rate(samplingRate), interpolation(interpolationKind)
{
}

// The order is relied on by write: time in column 0, channels from column 1 in file order, and the
// two annotation columns last, where it finds them by counting back from the end.
QStringList RecordTableExport::columns() const
{
    QStringList names{TimeColumn};
    for (const FileExportData* file : files) {
        for (const QString& channel : file->channelNames)
            names.append(file->name + QLatin1Char('-') + channel);
    }
    names << AnnotationTimeColumn << AnnotationColumn;
    return names;
}

// The file that ends last sets the length of the table; without files it is 0, and write refuses
// an empty table.
double RecordTableExport::endSeconds() const
{
    double end = 0;
    for (const FileExportData* file : files)
        end = std::max(end, file->samplesEndSeconds(recordSeconds));
    return end;
}

qint64 RecordTableExport::rowCount() const
{
    // The rows whose time lies before the end; a rounding error of the product adds none.
    return rate > 0 ? qint64(std::ceil(rate * endSeconds() - 1e-6)) : 0;
}

// Cuts to whole milliseconds: at 512 rows a second, row 3 lies at 5.859 ms and is given as 5.
// Above 1000 rows a second, neighbouring rows can share a time. The rate must not be 0;
// annotationRow and write make sure of that through rowCount.
qint64 RecordTableExport::rowTime(qint64 row) const
{
    return qint64(row * (1000.0 / rate));
}

// Gives the last row whose time is strictly before the mark, or row 0. At 250 rows a second, rows
// are 4 ms apart: a mark at 10 ms goes to row 2 (8 ms), and a mark at exactly 8 ms to row 1. The
// result is -1 only when the table has no rows.
qint64 RecordTableExport::annotationRow(qint64 timeMs) const
{
    const qint64 rows = rowCount();
    if (rows <= 0)
        return -1;
    // Start just below the row the time falls in; truncated row times can only lag.
    qint64 row = std::clamp<qint64>(qint64(timeMs * (rate / 1000.0)) - 1, 0, rows);
    // Steps back first and then forward, comparing with rowTime itself, so the result agrees with
    // the times printed in the table whatever the rounding of the first guess.
    while (row > 0 && rowTime(row) >= timeMs)
        --row;
    while (row < rows && rowTime(row) < timeMs)
        ++row;
    // A mark after the last sample belongs to the record as much as one before it: the
    // last row takes it.
    return row > 0 ? row - 1 : 0;
}

QString RecordTableExport::cellText(QString text)
{
    // A ";" would split the cell and shift every column after it.
    text.replace(QLatin1Char(';'), QLatin1Char(','));
    // A line break inside a text would start a new table row in the middle of this one.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

bool RecordTableExport::write(const QString& path)
{
    error.clear();
    unread.clear();
    const QStringList names = columns();
    const qint64 rows = rowCount();
    // Also catches a rate of 0 or less, which the divisions below depend on.
    if (rows <= 0) {
        error = tr("The table has no rows");
        return false;
    }
    FileUtilities::createIfNotExists(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves an earlier table at this path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }

    std::vector<EDFReaderLease> readers;
    for (const FileExportData* data : std::as_const(files)) {
        EDFReaderLease reader = EDFReaderDepo::Instance()->lease(data->path,
                                                                FileExportData::ReaderKey);
        // The rate is cut to a whole number of samples per second below; under 1 it would become 0
        // and no second would advance.
        if (!reader->open() || int(reader->samplingRate()) < 1) {
            unread.append(data->path);
            reader.release();
        }
        // Pushed even when released, so that readers and files keep the same index.
        readers.push_back(std::move(reader));
    }

    // The annotations of the first file, each at its row; those sharing a row share its
    // cells, their times and texts in time order.
    QMap<qint64, std::pair<QString, QString>> annotationRows;
    if (!readers.empty() && readers.front()) {
        const QMap<qint64, QString> annotations = readers.front()->getAnnotations();
        for (auto it = annotations.cbegin(); it != annotations.cend(); ++it) {
            const qint64 row = annotationRow(it.key());
            if (row < 0)
                break;
            auto& [times, texts] = annotationRows[row];
            AnnotationCells::append(times, QString::number(it.key()));
            AnnotationCells::append(texts, cellText(it.value()));
        }
    }

    const int columnCount = int(names.size());
    NumericTableCSV table;
    table.setCellFormat(0, NumericTableCSV::CellNumberFormat_Int64);
    table.setCellFormat(columnCount - 2, NumericTableCSV::CellNumberFormat_Text);
    table.setCellFormat(columnCount - 1, NumericTableCSV::CellNumberFormat_Text);
    table.setHeaders(names);

    // Rounds up to take in a last partial second: 2600 rows at 250 a second give 2849 / 250 = 11
    // seconds, the last with 100 rows.
    const qint64 seconds = (rows + rate - 1) / rate;
    // At 250 rows a second and 10 columns, one second takes 2500 cells, and a block gets as many
    // whole seconds as fit in blockCells. The minimum of 1 keeps the loop moving when even one
    // second is too large.
    const qint64 blockSeconds = std::max<qint64>(1, blockCells / (qint64(rate) * columnCount));
    const QString noText;
    for (qint64 s0 = 0; s0 < seconds; s0 += blockSeconds) {
        const qint64 s1 = std::min(seconds, s0 + blockSeconds);
        const qint64 firstRow = s0 * rate;
        const qint64 endRow = std::min(rows, s1 * rate);
        table.resetValues();
        for (qint64 row = firstRow; row < endRow; ++row) {
            const int local = int(row - firstRow);
            table.setValue(local, 0, rowTime(row));
            const auto annotation = annotationRows.constFind(row);
            const bool marked = annotation != annotationRows.cend();
            table.setValue(local, columnCount - 2, marked ? annotation->first : noText);
            table.setValue(local, columnCount - 1, marked ? annotation->second : noText);
        }

        int column = 1;
        for (size_t f = 0; f < readers.size(); ++f) {
            const int channels = int(files[int(f)]->channelNames.size());
            EDFReader* reader = readers[f].get();
            if (!reader) {
                // Steps over the columns of the unread file, so that the next file's values stay
                // under their own headers.
                column += channels;
                continue;
            }
            const qint64 perSecond = int(reader->samplingRate());
            const qint64 length = reader->lengthSamples();
            for (int c = 0; c < channels; ++c, ++column) {
                const QList<double> block =
                    reader->getChannelData(unsigned(c), s0 * perSecond, (s1 - s0) * perSecond);
                for (qint64 second = s0; second < s1 && second * perSecond < length; ++second) {
                    QList<double> values =
                        block.mid((second - s0) * perSecond, perSecond);
                    // Each second is resampled by itself, so every file starts each second on the
                    // same row and rate differences do not add up over the record.
                    if (perSecond != rate)
                        values = interpolation == Interpolation::Bilinear
                                     ? interpolateBilinear(values, rate)
                                     : interpolateBicubic(values, rate);
                    const qint64 base = second * rate;
                    // Limits the values to the rows that exist: in the last, partial second the
                    // rest of the second's values are dropped.
                    for (qint64 k = 0; k < values.size() && base + k < endRow; ++k)
                        table.setValue(int(base + k - firstRow), column, values[k]);
                }
            }
        }
        if (!table.write(file, true, s0 == 0)) {
            error = file.errorString();
            file.cancelWriting();
            return false;
        }
    }
    for (const QString& missing : std::as_const(unread))
        qWarning().noquote() << "Table export: cannot read" << missing;
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

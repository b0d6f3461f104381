/*
 * Cuts a record's intervals into blocks of about a minute, reduces each block to a pulse range and
 * keeps the ranges in a text file beside the experiment file. write takes the result of blocks and
 * sends it line by line through writeLine; read parses such a file back and leaves the time column
 * out.
 */
#include "hrv/rr/PulseRangeFile.h"

#include "analysis/pulse/PulseRangeCalculator.h"

#include <QDebug>
#include <QFile>
#include <algorithm>
#include <climits>

namespace PulseRangeFile {

QString pathFor(const QString& experimentFile)
{
    // Without a slash the index is -1, so the folder is empty and the whole path is the name.
    const qsizetype slash = experimentFile.lastIndexOf(QLatin1Char('/'));
    const QString folder = experimentFile.left(slash + 1);
    QString name = experimentFile.mid(slash + 1);
    const QString suffix = QStringLiteral("-bp.csv");
    // Only the file name: a folder named like a record must not redirect the file.
    if (name.contains(QStringLiteral(".edf"))) {
        name.replace(QStringLiteral(".edf"), suffix);
    } else {
        // notes.txt becomes notes-bp.csv.txt; a name without a dot gets the suffix at its end.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        name.insert(dot < 0 ? name.size() : dot, suffix);
    }
    return folder + name;
}

bool writeLine(QIODevice* device, int elapsedMs, const PulseRangeSample& sample)
{
    // The time is cut to whole seconds: 60400 ms is written as 60.
    const QByteArray line = QByteArray::number(elapsedMs / 1000) + ';'
                            + QByteArray::number(sample.max) + ';'
                            + QByteArray::number(sample.min) + "\r\n";
    return device->write(line) == line.size();
}

QList<std::pair<qint64, PulseRangeSample>> blocks(const QList<int>& intervalsMs)
{
    QList<std::pair<qint64, PulseRangeSample>> result;
    PulseRangeCalculator calculator;
    qint64 sum = 0;
    qint64 elapsed = 0;
    for (int rr : intervalsMs) {
        if (rr < 0)
            continue;
        calculator.addValue(float(rr));
        sum += rr;
        elapsed += rr;
        // Sixty intervals of 1000 ms make exactly 60000 and leave the block open; the next one
        // closes it at 61000.
        if (sum > BlockMs) {
            result.append({elapsed, calculator.currentRange()});
            calculator.clear();
            sum = 0;
        }
    }
    // What remains at the end becomes a last, shorter block.
    if (sum > 0)
        result.append({elapsed, calculator.currentRange()});
    return result;
}

bool write(const QString& path, const QList<int>& intervalsMs)
{
    if (QFile::exists(path) && !QFile::remove(path)) {
        qWarning() << "Pulse ranges: cannot replace" << path;
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "Pulse ranges: cannot create" << path << file.errorString();
        return false;
    }
    bool written = true;
    // After a failed line the && skips the remaining writes.
    for (const auto& [elapsed, sample] : blocks(intervalsMs))
        written = written && writeLine(&file, int(std::min<qint64>(elapsed, INT_MAX)), sample);
    // Closing flushes buffered data, so a full disk may show only now; the error is therefore
    // checked afterwards.
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        qWarning() << "Pulse ranges: cannot write" << path << file.errorString();
        // A half-written file would pass for the whole record's ranges.
        QFile::remove(path);
        return false;
    }
    return true;
}

QList<PulseRangeSample> read(const QString& path)
{
    QList<PulseRangeSample> samples;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return samples;
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // A line with too few fields is dropped, whereas a field that is no number reads as 0.
        if (parts.size() < 3)
            continue;
        PulseRangeSample sample;
        sample.max = parts[1].toInt();
        sample.min = parts[2].toInt();
        samples.append(sample);
    }
    return samples;
}

} // namespace PulseRangeFile

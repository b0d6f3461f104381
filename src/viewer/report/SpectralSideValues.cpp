/*
 * Supplies the report values that do not come straight from the rhythm bands: heart rate from
 * stored R peaks and period averages from the rhythm table beside a record. Table rows inside the
 * period are gathered per chosen column and averaged. Where the "smr" or "attention" values
 * average exactly 0, they are recomputed from the EEG signal with sliding spectral windows.
 * Missing files or columns do not shorten the result, since each chosen column still yields one
 * number.
 */
#include "viewer/report/SpectralSideValues.h"

#include "analysis/report/ReportSpectrum.h"
#include "core/numeric/NumericFunctions.h"
#include "core/text/TextHelper.h"
#include "files/edf/EDFReader.h"
#include "viewer/record/RecordFiles.h"
#include "viewer/record/RhythmTableText.h"
#include "viewer/report/RecordSpectralExportSettings.h"
#include "viewer/report/SpectralEegValues.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

double limited(double value, double minimum, double maximum)
{
    // NaN or infinity becomes 0 first and is then held to the range, so a minimum above 0 still
    // applies to it.
    value = finiteOrZero(value);
    if (value < minimum)
        return minimum;
    return value > maximum ? maximum : value;
}

// The fallbacks' bands and the electrodes they are read from.
const QStringList SmrChannels = {QStringLiteral("T3"), QStringLiteral("T4"), QStringLiteral("C3"),
                                 QStringLiteral("C4")};
const QStringList FrontalChannels = {QStringLiteral("F3"), QStringLiteral("F4"),
                                     QStringLiteral("Fp1"), QStringLiteral("Fp2")};
constexpr double FallbackWindowSeconds = 4;
constexpr double FallbackStepSeconds = 0.2;

const QList<double>* valuesOfFirst(const NamedValues& list, const QString& name)
{
    // The pointer leads into the list, so it holds only until the list is changed.
    for (const auto& entry : list) {
        if (entry.first == name)
            return &entry.second;
    }
    return nullptr;
}

} // namespace

void setNamedValues(NamedValues& list, const QString& name, const QList<double> values)
{
    // Replacing in place keeps the positions of the entries, which zmdValues uses to match them to
    // columns.
    for (auto& entry : list) {
        if (entry.first == name) {
            entry.second = values;
            return;
        }
    }
    list.append({name, values});
}

QList<double> bandPercentSeries(EDFReader* reader, const ReportPeriod& period,
                                const ReportBand& band, const QStringList& channels,
                                double windowSeconds, double stepSeconds, double minimum,
                                double maximum)
{
    QList<double> series;
    if (!reader || windowSeconds <= 0 || stepSeconds <= 0)
        return series;
    const QStringList names = reader->getChannelNames();
    QList<int> indexes;
    for (const QString& name : channels) {
        // Channels the file lacks are passed over, and one asked for twice counts once.
        const int at = int(names.indexOf(name));
        if (at >= 0 && !indexes.contains(at))
            indexes.append(at);
    }
    // Only an empty request means all channels. If channels were named but none exists, every
    // window gives 0 before the limits are applied.
    if (channels.isEmpty()) {
        for (int c = 0; c < reader->channelAmount(); ++c)
            indexes.append(c);
    }
    const double rate = reader->samplingRate();
    const qint64 samples = reader->lengthSamples();
    qint64 first = std::max<qint64>(0, qint64(rate * period.start));
    qint64 last = std::min<qint64>(samples - 1, qint64(rate * period.end));
    const qint64 window = qint64(rate * windowSeconds);
    const qint64 step = qint64(rate * stepSeconds);
    // A window or step below one sample would never move on.
    if (last - first < 1 || window < 1 || step < 1)
        return series;
    // From here on, last is the latest start of a whole window, no longer a sample of the period's
    // end. A period shorter than the window therefore gives an empty series. At 250 Hz, a 10 s
    // period inside a longer record with 4 s windows and 0.2 s steps has starts 0, 50 up to 1500,
    // which is 31 windows.
    last -= window;
    if (first > last)
        return series;

    // Each channel's stretch is read once and cut into its windows.
    QList<QList<double>> data;
    for (int c : std::as_const(indexes))
        data.append(reader->getChannelData(unsigned(c), first, last + window - first));
    ReportSpectrum spectrum;
    for (qint64 at = first; at <= last; at += step) {
        double sum = 0;
        for (const QList<double>& channel : std::as_const(data)) {
            // A new band for every window and channel takes over only the name and limits, so no
            // measures pass between windows.
            ReportBand working(band.name, band.from, band.to);
            // The data begins at first, so the window start is made relative to it.
            spectrum.setData(channel.mid(at - first, window), rate, {&working});
            spectrum.bandStats({&working}).release();
            // Each channel is limited before averaging, so one extreme channel cannot pull the
            // mean beyond the range.
            sum += limited(working.percent, minimum, maximum);
        }
        const double mean = data.isEmpty() ? 0.0 : sum / double(data.size());
        series.append(limited(mean, minimum, maximum));
    }
    return series;
}

namespace SpectralSideValues {

QList<double> readRPeaks(const QString& recordPath)
{
    QList<double> peaks;
    QFile file(recordPath + QStringLiteral(".settings"));
    // Without the file there are no peaks, and heartRate then gives 0.
    if (!file.open(QIODevice::ReadOnly))
        return peaks;
    // The list is cut out as plain text between the tags, with one time per line. A line "823.5"
    // becomes 0.8235 s, and a line that is no number becomes 0.
    const QString list = TextHelper::textBetween(QString::fromUtf8(file.readAll()),
                                                 QStringLiteral("<RRData>"),
                                                 QStringLiteral("</RRData>"),
                                                 Qt::CaseSensitive);
    // Times are in ms, written with as many digits as they need (a fraction included).
    for (const QString& line : TextHelper::splitAndTrim(list, QStringLiteral("\n")))
        peaks.append(finiteOrZero(line.toDouble()) / 1000.0);
    return peaks;
}

double heartRate(const QList<double>& peaks, const ReportPeriod& period)
{
    // A value of -1 means that no peak inside the period has been met, so the interval reaching in
    // from before the period is not counted.
    double previous = -1;
    double sum = 0;
    int intervals = 0;
    for (double t : peaks) {
        // Stopping here relies on the peaks being in rising order.
        if (t > period.end)
            break;
        if (t < period.start)
            continue;
        const double interval = t - previous;
        // Only intervals between 0.4 and 2.0 s count, which is 150 down to 30 beats per minute. A
        // peak ending a rejected interval still starts the next one.
        if (previous > 0 && interval > 0.4 && interval < 2.0) {
            sum += interval;
            ++intervals;
        }
        previous = t;
    }
    // The rate comes from the mean interval, not from a mean of rates: peaks at 10.0, 10.8 and
    // 11.8 s give 0.9 s and about 66.7 beats per minute.
    return intervals > 0 ? 60.0 / (sum / intervals) : 0.0;
}

QStringList chosenZmdColumns(const RecordSpectralExportSettings& settings,
                             const QStringList& columns)
{
    QStringList chosen;
    if (!settings.getExportZMDValues())
        return chosen;
    const QStringList entries = settings.zmdIndexEntries();
    // The result follows the order of the table's columns, not the order in which the entries were
    // written.
    for (const QString& column : columns) {
        if (TextHelper::stringContainsListItem(column, entries, Qt::CaseInsensitive))
            chosen.append(column);
    }
    return chosen;
}

QList<double> zmdValues(EDFReader* reader, const ReportPeriod& period, const QStringList& chosen,
                        int decimals)
{
    QList<double> row;
    if (chosen.isEmpty())
        return row;
    // One entry per chosen column, in the same order, so that entry k belongs to column k up to
    // the final loop.
    NamedValues named;
    for (const QString& column : chosen)
        named.append({column, {}});

    const QString path = reader ? RecordFiles::rhythmTable(reader->getPath()) : QString();
    QStringList lines;
    // A table that cannot be read is logged and treated as empty, so the row keeps its length.
    if (!RhythmTableText::readLines(path, &lines)) {
        qDebug().noquote() << "Cannot read ZMD" << path;
        lines.clear();
    }
    QStringList kept;
    for (const QString& line : std::as_const(lines)) {
        if (!line.trimmed().isEmpty())
            kept.append(line.trimmed());
    }
    // Needs the header and at least two data lines; with fewer, no values are taken.
    if (kept.size() > 2) {
        const QString separator = QStringLiteral(";");
        const QStringList header = TextHelper::splitAndTrim(kept[0], separator);
        // A column the header lacks gets -1, and position 0 holds the times. The test i > 0 below
        // leaves out both.
        QList<int> positions;
        for (const QString& column : chosen)
            positions.append(int(header.indexOf(column)));
        bool started = false;
        qint64 t0 = 0;
        for (qsizetype l = 1; l < kept.size(); ++l) {
            const QStringList cells = TextHelper::splitAndTrim(kept[l], separator);
            if (cells.size() < 2)
                continue;
            const qint64 time = cells[0].toLongLong();
            if (!started) {
                // Offsets count from the first row with at least two cells, even if it lies before
                // the period: with a first time of 5000, a row at 7000 is at 2 s.
                t0 = time;
                started = true;
            }
            const double offset = double(time - t0) / 1000.0;
            if (offset < period.start)
                continue;
            // A row exactly at the end belongs to the next period, so adjoining periods never
            // share one. Breaking off relies on rising times.
            if (offset >= period.end)
                break;
            for (qsizetype k = 0; k < positions.size(); ++k) {
                const int i = positions[k];
                if (i > 0 && i < cells.size())
                    named[k].second.append(RhythmTableText::number(cells[i]));
            }
        }
    }

    const QString smr = QStringLiteral("smr");
    const QList<double>* smrValues = valuesOfFirst(named, smr);
    // An empty column does not start the computation; it takes values that were read and average
    // exactly 0.
    if (chosen.contains(smr) && smrValues && !smrValues->isEmpty() && average(*smrValues) == 0) {
        const QList<double> share =
            bandPercentSeries(reader, period, ReportBand(smr, 12.5, 15), SmrChannels,
                              FallbackWindowSeconds, FallbackStepSeconds, 0, 100);
        // A single value replaces the zeros: a mean share of 3.2 percent gives 32.
        setNamedValues(named, smr, {10 * average(share)});
    }

    const QString attention = QStringLiteral("attention");
    // Ensures that the lookup below finds an entry when the column was not chosen. It is added at
    // the end, behind the chosen columns, and the final loop does not reach it.
    if (!valuesOfFirst(named, attention))
        setNamedValues(named, attention, {});
    const QList<double> attentionValues = *valuesOfFirst(named, attention);
    if (!attentionValues.isEmpty() && average(attentionValues) == 0) {
        const QList<double> beta = bandPercentSeries(
            reader, period, ReportBand(QStringLiteral("a_beta1"), 13, 20), FrontalChannels,
            FallbackWindowSeconds, FallbackStepSeconds, 0, 100);
        const QList<double> theta = bandPercentSeries(
            reader, period, ReportBand(QStringLiteral("a_theta_f"), 4, 8), FrontalChannels,
            FallbackWindowSeconds, FallbackStepSeconds, 0, 100);
        QList<double> ratios;
        for (qsizetype j = 0; j < std::min(beta.size(), theta.size()); ++j) {
            // A beta share of 12 against a theta share of 16 gives 75, and 30 against 20 is held
            // at 100. With theta at 0, a positive beta divides to infinity and gives 100, while 0
            // by 0 is NaN, fails both comparisons and gives 0.
            const double r = 100 * beta[j] / theta[j];
            ratios.append(r > 100 ? 100 : (r > 0 ? r : 0));
        }
        setNamedValues(named, attention, ratios);
    }

    // Runs over the chosen columns only, and a non-finite average becomes 0, so the row always
    // matches its titles in the header.
    for (qsizetype k = 0; k < chosen.size(); ++k)
        row.append(roundToDecimals(finiteOrZero(average(named[k].second)), decimals));
    return row;
}

} // namespace SpectralSideValues

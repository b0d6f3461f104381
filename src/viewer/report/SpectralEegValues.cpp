/*
 * Turns the channels of one EEG file into a row of rhythm measures per analysis period. A first
 * pass over the whole file collects artefact intervals per channel; each later call reads one
 * period of every channel, computes the spectrum without those intervals, and averages the band
 * measures over each group of channels. The column keys are built separately from the values, so
 * both must walk groups, rhythms and indexes in the same order. Sample, spectrum and band buffers
 * are members shared by successive calls, so one object serves one computation at a time.
 */
#include "viewer/report/SpectralEegValues.h"

#include "analysis/report/ReportArtifacts.h"
#include "analysis/report/ReportSpectrum.h"
#include "files/edf/EDFReader.h"
#include "viewer/report/RecordSpectralExportSettings.h"

#include <algorithm>
#include <cmath>
#include <vector>

QString removeDigits(QString text)
{
    text.removeIf([](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    return text;
}

double roundToDecimals(double value, int decimals)
{
    // Tested before the decimals, so NaN becomes 0 even when rounding is off.
    if (!std::isfinite(value))
        return 0;
    if (decimals < 0)
        return value;
    // With one decimal 1.25 becomes 12.5, rounds to 13 and gives 1.3; -1.25 gives -1.3.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// The channel names are taken once, here. Without a reader the list is empty, which leaves no
// columns and no values.
SpectralEegValues::SpectralEegValues(const RecordSpectralExportSettings& settingsObject,
                                     EDFReader* fileReader)
    : settings(settingsObject), reader(fileReader),
      channels(fileReader ? fileReader->getChannelNames() : QStringList())
{
}

QStringList SpectralEegValues::columnKeys(const QStringList& channelNames,
                                          const RecordSpectralExportSettings& settings)
{
    // Joined keys stand in the order of their first channel: O1, O2, Fp1 give O, Fp. Unjoined
    // names are kept even when repeated, since periodValues makes a group for each channel as
    // well.
    QStringList keys;
    for (const QString& name : channelNames) {
        if (!settings.getJoinChannels())
            keys.append(name);
        else if (!keys.contains(removeDigits(name)))
            keys.append(removeDigits(name));
    }
    const QStringList rhythms = settings.enabledRhythms();
    const QStringList indexes = settings.enabledIndexes();
    QStringList columns;
    for (const QString& key : std::as_const(keys)) {
        for (const QString& rhythm : rhythms) {
            for (const QString& index : indexes)
                columns.append(key + QLatin1Char('_') + rhythm + QLatin1Char('_') + index);
        }
    }
    return columns;
}

QStringList SpectralEegValues::columnKeys() const
{
    return columnKeys(channels, settings);
}

QList<ReportBand> SpectralEegValues::newBands()
{
    // Holds every rhythm, enabled or not, in the order of Rhythms(); periodValues relies on that
    // order to find a band by its position.
    QList<ReportBand> bands;
    for (const RecordSpectralExportSettings::Rhythm& rhythm :
         RecordSpectralExportSettings::Rhythms())
        bands.append(ReportBand(rhythm.symbol, rhythm.low, rhythm.high));
    return bands;
}

double SpectralEegValues::indexValue(const ReportBand& band, const QString& code)
{
    if (code == QLatin1String("PI"))
        return band.powerIndex;
    if (code == QLatin1String("P"))
        return band.power;
    if (code == QLatin1String("SP"))
        return band.sumSquares;
    if (code == QLatin1String("%"))
        return band.percent;
    if (code == QLatin1String("dom"))
        return band.dominantFrequency;
    if (code == QLatin1String("sum"))
        return band.sum;
    if (code == QLatin1String("avg"))
        return band.average;
    if (code == QLatin1String("amp"))
        return band.amplitude;
    if (code == QLatin1String("ampMax"))
        return band.maxAmplitude;
    return 0;
}

void SpectralEegValues::prepare()
{
    // A second call replaces the earlier result instead of adding to it.
    channelArtifacts.clear();
    // One empty list per channel keeps the list indexed by channel number, with nothing to cut
    // out.
    if (!settings.getRemoveArtifacts() || !reader) {
        for (qsizetype j = 0; j < channels.size(); ++j)
            channelArtifacts.append(QList<ReportPeriod>());
        return;
    }
    const qint64 samples = reader->lengthSamples();
    const double rate = reader->samplingRate();
    // The record is read a block of every channel at a time, once through the reader's
    // record cache, into one small buffer: a whole channel at a time would read every
    // record once per channel into a fresh array as long as the record.
    constexpr int BlockSeconds = 16;
    // Blocks of different channels alternate, so each channel has its own scan that carries its
    // state from one block to the next.
    std::vector<ArtefactScan> scans;
    scans.reserve(std::size_t(channels.size()));
    for (qsizetype j = 0; j < channels.size(); ++j)
        scans.emplace_back(rate, samples);
    // At 250 Hz a block is 4000 samples. A rate below 1 truncates to 0, and the minimum of 1 keeps
    // the loop moving forward.
    const qint64 block = std::max<qint64>(1, qint64(rate) * BlockSeconds);
    // A file shorter than one block gets a buffer of its own length, with at least one element.
    std::vector<double> buffer(std::size_t(std::min(block, std::max<qint64>(samples, 1))));
    for (qint64 first = 0; first < samples; first += block) {
        const qint64 count = std::min(block, samples - first);
        for (qsizetype j = 0; j < channels.size(); ++j) {
            // What cannot be read counts as zeros, as a channel read whole gives them.
            if (reader->getChannelBuffData(unsigned(j), first, count, buffer.data()) != 0)
                std::fill(buffer.begin(), buffer.begin() + count, 0.0);
            scans[std::size_t(j)].feed(buffer.data(), count);
        }
    }
    for (const ArtefactScan& scan : scans)
        channelArtifacts.append(scan.periods());
}

QList<double> SpectralEegValues::periodValues(const ReportPeriod& period, int decimals)
{
    QList<double> row;
    if (!reader)
        return row;
    const double rate = reader->samplingRate();
    // Start and length are cut to whole samples. At 100 Hz in a file of 1000 samples, the period
    // 9.5 to 10.5 s starts at 950 and wants 100 samples, but gets the 50 that are left. A start
    // beyond the end gives a count of 0.
    const qint64 first = qint64(rate * period.start);
    // A period reaching past the end of the file is analysed over the samples it has.
    const qint64 count = std::clamp<qint64>(qint64(rate * period.end - rate * period.start), 0,
                                            std::max<qint64>(0, reader->lengthSamples() - first));

    // With "JoinChannels" channels whose names differ only in digits share a group; else
    // every channel is a group of its own, so a name written twice keeps both columns.
    struct Group
    {
        QString key;
        QList<QList<ReportBand>> channelBands;
    };
    QList<Group> groups;
    if (workBands.isEmpty())
        workBands = newBands();
    // The pointers go straight into workBands, so that list must not grow or be replaced until the
    // channel loop is done.
    QList<ReportBand*> pointers;
    for (ReportBand& band : workBands)
        pointers.append(&band);
    for (int j = 0; j < channels.size(); ++j) {
        // Without the reset, measures of the previous channel or period could carry over into this
        // one.
        for (ReportBand& band : workBands)
            band.reset();
        // As getChannelData reads: zeros past the end of the file and for a failed read.
        samples.resize(count);
        // Resizing keeps what the previous channel left in the buffer, so it is cleared before the
        // read.
        std::fill(samples.begin(), samples.end(), 0.0);
        if (count > 0
            && reader->getChannelBuffData(unsigned(j), first, count, samples.data()) != 0)
            std::fill(samples.begin(), samples.end(), 0.0);
        // If prepare() has not run, value(j) gives an empty list and nothing is cut out.
        spectrum.setDataWithoutArtifacts(samples, rate, channelArtifacts.value(j), pointers,
                                         period.start);
        spectrum.bandStats(pointers).release();
        // The measures are kept; the band signals are as long as the period and stay
        // with the reused bands.
        QList<ReportBand> bands;
        bands.reserve(workBands.size());
        for (const ReportBand& band : std::as_const(workBands)) {
            // The copy first shares its signal with the working band. Dropping it here also lets
            // the next channel write into the working buffer without detaching it.
            bands.append(band);
            bands.last().signal = QList<double>();
        }

        const bool join = settings.getJoinChannels();
        const QString key = join ? removeDigits(channels[j]) : channels[j];
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&key](const Group& g) { return g.key == key; });
        if (!join || group == groups.end()) {
            groups.append({key, {}});
            // Appending may move the list's storage, so the iterator is taken again.
            group = groups.end() - 1;
        }
        group->channelBands.append(bands);
    }

    const QStringList rhythms = settings.enabledRhythms();
    const QStringList indexes = settings.enabledIndexes();
    const QList<ReportBand> order = newBands();
    for (const Group& group : std::as_const(groups)) {
        for (const QString& rhythm : rhythms) {
            // Finds the position of the rhythm among all bands. The enabled symbols come from the
            // same table as the bands, so the search ends on a match.
            int b = 0;
            while (b < order.size() && order[b].name != rhythm)
                ++b;
            for (const QString& index : indexes) {
                // Rounding comes after averaging: if O1 has 20 and O2 has 30, the joined column O
                // gets 25.
                double sum = 0;
                for (const QList<ReportBand>& bands : group.channelBands)
                    sum += indexValue(bands[b], index);
                const double mean = group.channelBands.isEmpty()
                                        ? 0.0
                                        : sum / double(group.channelBands.size());
                row.append(roundToDecimals(mean, decimals));
            }
        }
    }
    return row;
}

#include "viewer/report/SpectralEegValues.h"

#include "analysis/report/ReportSpectrum.h"
#include "files/edf/EDFReader.h"
#include "viewer/report/RecordSpectralExportSettings.h"

#include <algorithm>
#include <cmath>

QString removeDigits(QString text)
{
    text.removeIf([](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    return text;
}

double roundToDecimals(double value, int decimals)
{
    if (!std::isfinite(value))
        return 0;
    if (decimals < 0)
        return value;
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

SpectralEegValues::SpectralEegValues(const RecordSpectralExportSettings& settingsObject,
                                     EDFReader* fileReader)
    : settings(settingsObject), reader(fileReader),
      channels(fileReader ? fileReader->getChannelNames() : QStringList())
{
}

QStringList SpectralEegValues::columnKeys(const QStringList& channelNames,
                                          const RecordSpectralExportSettings& settings)
{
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
    channelArtifacts.clear();
    const qint64 samples = reader ? reader->lengthSamples() : 0;
    const double rate = reader ? reader->samplingRate() : 0;
    for (int j = 0; j < channels.size(); ++j) {
        if (!settings.getRemoveArtifacts() || !reader) {
            channelArtifacts.append(QList<ReportPeriod>());
            continue;
        }
        // A working record of its own: the search leaves its bands unset.
        ReportSpectrum search;
        channelArtifacts.append(
            search.findArtifactIntervals(reader->getChannelData(unsigned(j), 0, samples), rate));
    }
}

QList<double> SpectralEegValues::periodValues(const ReportPeriod& period, int decimals) const
{
    QList<double> row;
    if (!reader)
        return row;
    const double rate = reader->samplingRate();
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
    ReportSpectrum spectrum;
    for (int j = 0; j < channels.size(); ++j) {
        QList<ReportBand> bands = newBands();
        QList<ReportBand*> pointers;
        for (ReportBand& band : bands)
            pointers.append(&band);
        const QList<double> samples = reader->getChannelData(unsigned(j), first, count);
        spectrum.setDataWithoutArtifacts(samples, rate, channelArtifacts.value(j), pointers,
                                         period.start);
        spectrum.bandStats(pointers).release();
        // The band signals are as long as the period and no longer needed.
        for (ReportBand& band : bands)
            band.signal.clear();

        const bool join = settings.getJoinChannels();
        const QString key = join ? removeDigits(channels[j]) : channels[j];
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&key](const Group& g) { return g.key == key; });
        if (!join || group == groups.end()) {
            groups.append({key, {}});
            group = groups.end() - 1;
        }
        group->channelBands.append(bands);
    }

    const QStringList rhythms = settings.enabledRhythms();
    const QStringList indexes = settings.enabledIndexes();
    const QList<ReportBand> order = newBands();
    for (const Group& group : std::as_const(groups)) {
        for (const QString& rhythm : rhythms) {
            int b = 0;
            while (b < order.size() && order[b].name != rhythm)
                ++b;
            for (const QString& index : indexes) {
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

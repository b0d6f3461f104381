/*
 * Turns ranges in seconds into sample positions and reads several channels through the subclass's
 * one-channel sample read. Both reads by seconds go through samplesOf first, so they cut a given
 * range at the same samples; getDataSamples hands its range on unchanged for each channel in turn.
 */
#include "files/offline/GeneralDataProvider.h"

#include <climits>
#include <cmath>

GeneralDataProvider::GeneralDataProvider(QObject* parent) : QObject(parent) {}

bool GeneralDataProvider::samplesOf(double fromSeconds, double toSeconds, unsigned& from,
                                    int& to) const
{
    const double rate = double(getSamplingRate());
    // Truncated toward zero; a start before 0 has no samples to give.
    const double first = std::trunc(rate * fromSeconds);
    // Written as a negated comparison so that NaN is refused as well.
    if (!(first >= 0.0) || first > double(UINT_MAX))
        return false;
    from = unsigned(first);
    to = -1;
    // At 250 Hz, 1.5 to 2 seconds gives from 375 and to 500, so 125 samples.
    if (toSeconds > 0) {
        const double last = std::trunc(rate * toSeconds);
        to = last >= double(INT_MAX) ? INT_MAX : int(last);
    }
    return true;
}

QList<float> GeneralDataProvider::getSingleChannelDataSeconds(unsigned channel,
                                                              double fromSeconds,
                                                              double toSeconds)
{
    unsigned from = 0;
    int to = -1;
    if (!samplesOf(fromSeconds, toSeconds, from, to))
        return {};
    return getSingleChannelDataSamples(channel, from, to);
}

QList<QList<float>> GeneralDataProvider::getDataSeconds(double fromSeconds, double toSeconds)
{
    unsigned from = 0;
    int to = -1;
    // A refused range still gives one empty list per channel, the same outer size as
    // getDataSamples.
    if (!samplesOf(fromSeconds, toSeconds, from, to))
        return QList<QList<float>>(getChannelCount());
    return getDataSamples(from, to);
}

QList<QList<float>> GeneralDataProvider::getDataSamples(unsigned from, int to)
{
    QList<QList<float>> channels;
    const int count = getChannelCount();
    channels.reserve(count);
    for (int i = 0; i < count; ++i)
        channels.append(getSingleChannelDataSamples(unsigned(i), from, to));
    return channels;
}

#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

// The source of recorded samples for offline views: a fixed set of channels at one
// sampling rate, read by samples or by seconds, with markers. Ranged reads take an end
// position, not a length: samples from `from` up to, not including, `to`; a negative
// `to` (or toSeconds of 0 or less) means the end of the recording.
class GeneralDataProvider : public QObject
{
    Q_OBJECT
public:
    explicit GeneralDataProvider(QObject* parent = nullptr);

    virtual bool isValid() const = 0;
    virtual float getSamplingRate() const = 0;
    virtual float getDurationSeconds() const = 0;
    virtual int getDurationSamples() const = 0;
    virtual int getChannelCount() const = 0;
    virtual QStringList getChannelNames() const = 0;
    virtual QStringList getChannelTypes() const = 0;
    virtual QList<float> getSingleChannelDataSeconds(unsigned channel, double fromSeconds,
                                                     double toSeconds);
    virtual QList<QList<float>> getDataSeconds(double fromSeconds, double toSeconds);
    virtual QList<float> getSingleChannelDataSamples(unsigned channel, unsigned from, int to) = 0;
    virtual QList<QList<float>> getDataSamples(unsigned from, int to);
    // Onset in seconds -> text.
    virtual QMap<double, QString> getMarkers() const = 0;

private:
    // Sample positions of a range in seconds; false when the start lies before the
    // recording or beyond what a sample position can hold.
    bool samplesOf(double fromSeconds, double toSeconds, unsigned& from, int& to) const;
};

#pragma once

#include <QString>

#include <memory>

#include "analysis/indices/CustomBCIAlgorithm.h"

// Band-power index: the share of a frequency band in the spectra of selected channels,
// in percent, combined over the channels by maximum, minimum or mean.
class CustomRhythmAlgorithm : public CustomBCIAlgorithm
{
    Q_OBJECT
public:
    enum CalculationMode {
        Calculate_Max = 0,
        Calculate_Min = 1,
        Calculate_Average = 2,
    };
    Q_ENUM(CalculationMode)

    // channels: comma-separated channel names or numbers; empty selects every channel.
    CustomRhythmAlgorithm(QString name, QString color, double frequencyLow,
                          double frequencyHigh, QString channels, int mode,
                          QObject* parent = nullptr);

    // A "Rhythm" JSON object; strict also asks for name, colour and a non-empty band.
    static std::unique_ptr<CustomRhythmAlgorithm> fromJson(QString json, bool strict);

    void updateChannelInfo(QList<QString> channelNames) override;

    double getFrequencyLow() const { return frequencyLow; }
    double getFrequencyHigh() const { return frequencyHigh; }
    QString getChannels() const { return channels; }
    CalculationMode getMode() const { return mode; }

protected:
    void internalVariantList(QList<std::pair<QString, QVariant>>& list) override;
    double internalProcessSpectrum(QList<QList<float>>& spectra, float frequencyStep,
                                   QList<int> channels) override;

private:
    double frequencyLow = 0;
    double frequencyHigh = 0;
    QString channels;
    CalculationMode mode = Calculate_Average;
};

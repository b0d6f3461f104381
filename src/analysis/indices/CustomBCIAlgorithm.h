#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <utility>

struct StandardRhythmSample;

// Base of the user-defined indices: a named, coloured value per processed block from
// one kind of input (samples, spectra, rhythms or the other indices' results). The
// base checks the input kind and the channels' signal quality and dispatches to the
// computation of that kind; a call whose kind does not match stores 0.
class CustomBCIAlgorithm : public QObject
{
    Q_OBJECT
public:
    enum CustomBCIAlgorithm_DataType {
        DataType_Data = 0,
        DataType_Spectrum = 1,
        DataType_Rhythms = 2,
        DataType_Results = 3,
        DataType_None = 4,
    };
    Q_ENUM(CustomBCIAlgorithm_DataType)

    explicit CustomBCIAlgorithm(QObject* parent = nullptr);

    virtual QString name();
    virtual QString color();
    virtual CustomBCIAlgorithm_DataType dataType();
    virtual void updateChannelInfo(QList<QString> channelNames);
    virtual double result();

    void setName(const QString& name);
    void setColor(const QString& color);
    void setVisibleToControl(bool visible);
    bool visibleToControl() const;
    void setMinMax(double minimum, double maximum);
    double getMinimum() const { return minimum; }
    double getMaximum() const { return maximum; }
    QList<int> getChannelIndices() const { return channelIndices; }

    // channelQuality: percent per device channel in channel order; empty when unknown.
    double processData(QList<QList<float>>& data, QList<int> channelQuality);
    double processSpectrumData(QList<QList<float>>& spectra, float frequencyStep,
                               QList<int> channelQuality);
    double processRhythms(QList<StandardRhythmSample>& rhythms, QList<int> channelQuality);
    double processResults(QMap<QString, double>& results);

    // The definition as ordered key/value pairs and as one JSON object.
    QList<std::pair<QString, QVariant>> toHashVariant();
    QString toJsonString();

signals:
    void propertyChanged(QString prop);

protected:
    virtual void internalVariantList(QList<std::pair<QString, QVariant>>& list);
    virtual double internalProcessData(QList<QList<float>>& data);
    virtual double internalProcessSpectrum(QList<QList<float>>& spectra, float frequencyStep,
                                           QList<int> channels);
    virtual double internalProcessRhythms(QList<StandardRhythmSample>& rhythms);
    virtual double internalProcessResults(QMap<QString, double>& results);
    virtual double setResult(double value);

    // True without quality data or channel selection; otherwise true when a selected
    // channel has a quality above 50, and those channels go to goodChannels.
    bool isQualityGood(QList<int>& channelQuality, QList<int>* goodChannels);

    bool m_visibleToControl = true;
    double maximum = -1;
    double minimum = 0;
    double m_result = 0;
    QString m_name;
    QString m_color = QStringLiteral("#F00");
    CustomBCIAlgorithm_DataType m_dataType = DataType_None;
    QList<QString> channelNames;
    QList<int> channelIndices;
};

#pragma once

#include "analysis/rhythm/MetaIndex.h"
#include "devices/processing/ProcessingDefaults.h"
#include "signal/values/RhythmNormSample.h"
#include "signal/values/StandardRhythmSample.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class CustomBCIAlgorithm;
class SpectrumAnalyzer;

// The second stage of a device processor: per channel a sliding spectrum; for an EEG
// device also the shares of the standard rhythm bands, the signal quality, the
// meditation and concentration indices and the user-defined indices. It takes filtered
// blocks and announces what each block produced with its signals, in the order the
// views expect them.
class SpectrumStage : public QObject
{
    Q_OBJECT
public:
    static constexpr int Meditation = 0;
    static constexpr int Concentration = 1;

    explicit SpectrumStage(QObject* parent = nullptr);
    ~SpectrumStage() override;

    // Signal quality 0..100 from the spectral amplitude (square root of the total power).
    static int QualityFromAmplitude(float amplitude);

    // One analyzer per channel; for an EEG device the rhythm bands, the meta indices and
    // the indices (built-in, then the user's "EEG" definitions). Index objects of an
    // earlier build are deleted on the next turn of the event loop.
    void build(const QStringList& names, float rate, bool eeg,
               const ProcessingDefaults& defaults);
    void clear();

    // One filtered block at time now (ms since the epoch); true when it produced rhythm
    // samples, that is when a row of the rhythm table is due.
    bool process(QList<QList<float>>& filtered, qint64 now);

    // Rhythm values of the channels with a new spectrum in the last block.
    const QList<StandardRhythmSample>& rhythmSamples() const { return blockRhythmSamples; }
    QList<QMap<QString, float>> lastRhythms() const { return m_lastRhythms; }
    QList<QList<float>> lastSpectrums() const;
    double frequencyStep() const;
    double windowSeconds() const { return m_windowSeconds; }
    double windowStepSeconds() const { return m_windowStepSeconds; }
    double smoothingPercent() const { return m_smoothingPercent; }
    QList<int> quality() const { return m_quality; }
    // The last result of meta index Meditation or Concentration; -1 values when absent.
    RhythmNormSample metaSample(int index) const;

    QList<CustomBCIAlgorithm*> indices() const { return userIndices; }
    QMap<QString, double> results() const { return indexResults; }
    QList<QPair<QString, QString>> colors() const { return indexColors; }
    // Names of the indices shown to the operator, in index order.
    QStringList visibleIndexNames() const;

    // Definitions of user-defined indices by channel kind ("EEG": one JSON object per
    // line); read at every build.
    void setUserIndexTexts(const QMap<QString, QString>& texts) { userIndexTexts = texts; }
    QMap<QString, QString> getUserIndexTexts() const { return userIndexTexts; }

signals:
    void newSignalQuality(QList<int> quality);
    void newRhythmsData();
    void newMetaIndexReady();
    void newSpectrumData();
    void newCustomAlgsReady();

private:
    void buildIndices(const QStringList& names);
    void enter(CustomBCIAlgorithm* index, const QStringList& names);
    void computeSpectra(const QList<QList<float>>& filtered, qint64 now);
    void runIndices(QList<QList<float>>& filtered);

    bool eeg = false;
    std::vector<std::unique_ptr<SpectrumAnalyzer>> analyzers;
    float m_windowSeconds = 0;
    float m_windowStepSeconds = 0;
    float m_smoothingPercent = 0;
    QList<int> m_quality;
    std::vector<MetaIndex> metaIndices;
    QList<CustomBCIAlgorithm*> userIndices;
    QMap<QString, double> indexResults;
    QList<QPair<QString, QString>> indexColors;
    QList<QMap<QString, float>> m_lastRhythms;
    QMap<QString, QString> userIndexTexts;

    // Per-block working lists, kept to reuse their storage.
    QList<QList<float>> blockSpectra;
    QList<StandardRhythmSample> blockRhythmSamples;
    QList<QMap<QString, float>> blockRhythms;
};

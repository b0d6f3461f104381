#pragma once

#include "analysis/ecg/BlockArray.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

struct RPeakScratch;

// R peaks, RR intervals and heart rate of one ECG channel, by the simple peak detector or by
// the wavelet annotation. Each process() call starts afresh; the getters describe the last
// call until the next one.
class ECGProcessor : public QObject
{
    Q_OBJECT
public:
    explicit ECGProcessor(QObject* parent = nullptr);
    ~ECGProcessor() override;

    // Heart rate in beats per minute of the whole block, or -1 (less than one second of
    // samples, rate below 1 Hz, no beat, no plausible interval; with wavelets also a rate
    // above 1000). samples: one channel in physical units. timeDivisor: 4 for rodent, 1 for
    // human ECG; every time limit of either detector is divided by it. Which way R points
    // is read from the signal; polarity only decides a signal whose two directions are
    // alike: the sign of R for the simple detector, of -R for the wavelet detector.
    float process(bool useWavelets, QList<float> samples, float rate, float timeDivisor,
                  float polarity);

    // R-peak times of the last call in ms from the first sample.
    QList<float> rPeaksMs() const { return peakTimes; }
    // The same R peaks as sample positions, for callers that need their times beyond the
    // precision of a float (hours into a record).
    QList<int> rPeakPositions() const { return peakPositions; }
    // The intervals with those outside 0.6 .. 1.4 of their integer median negated.
    static QList<int> markRRArtifacts(QList<int> rr);
    // Fills the RR lists from R-peak sample positions and returns 60000 / mean accepted RR.
    float computeRRStatistics(const QList<int>& positions, float rate);

    const QList<float>& rrIntervals() const { return m_rrIntervals; }
    // Accepted intervals as they are, rejected ones negated, in time order.
    const QList<float>& markedRR() const { return m_markedRR; }
    const QList<float>& acceptedRR() const { return m_acceptedRR; }
    float heartRate() const { return m_heartRate; }
    float meanRR() const { return m_meanRR; }
    float minRR() const { return m_minRR; }
    float maxRR() const { return m_maxRR; }
    // Sample position -> annotation name ("N", "R", "T", ...); wavelet detector only.
    const QMap<int, QString>& labels() const { return m_labels; }
    float lowPassHz() const { return m_lowPassHz; }
    float highPassHz() const { return m_highPassHz; }
    float notchHz() const { return m_notchHz; }

    static QString filterFolder();

    // The wavelet detector's beats (sample positions) in the n samples turned R up by sign;
    // labels, when given, receive the annotation. False when there is no QRS. The working
    // arrays are the caller's.
    bool waveletBeats(const float* samples, int n, float rate, float timeDivisor, double sign,
                      BlockArray<int>& beats, QMap<int, QString>* labels,
                      RPeakScratch& scratch) const;

private:
    void reset();
    float rrStatistics(const int* positions, qsizetype count, float rate);
    float waveletRate(const QList<float>& samples, float rate, float timeDivisor,
                      float polarity);

    QList<float> m_rrIntervals;
    QList<float> m_markedRR;
    QList<float> peakTimes;
    QList<int> peakPositions;
    float m_heartRate = -1.0f;
    float m_meanRR = 0.0f;
    QList<float> m_acceptedRR;
    QMap<int, QString> m_labels;
    float m_lowPassHz = 0.0f;
    float m_highPassHz = 0.0f;
    float m_notchHz = 100.0f;
    float m_minRR = 0.0f;
    float m_maxRR = 0.0f;
    // Kept from call to call, made at the first.
    std::unique_ptr<RPeakScratch> scratch;
    // The intervals sorted for their median, kept from call to call as the lists above.
    QList<float> sorting;
};

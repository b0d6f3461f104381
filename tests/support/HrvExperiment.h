#pragma once

#include "hrv/experiment/Experiment.h"
#include "hrv/views/FontableWidget.h"
#include "support/EcgRecord.h"

#include <QFile>
#include <QFontMetrics>
#include <QList>
#include <QString>

#include <memory>

// Experiments with R peaks chosen by the test, for the HRV views: a short silent record
// (so detection finds nothing) whose R peaks are then set to give exactly the intervals.
namespace HrvExperiment {

// R-peak times (ms) whose successive differences are the intervals.
inline QList<double> peaksOf(const QList<int>& intervalsMs, double first = 1000)
{
    QList<double> peaks{first};
    for (int rr : intervalsMs)
        peaks << peaks.last() + rr;
    return peaks;
}

// A record of two silent seconds at 250 Hz at the path (its experiment file removed).
inline bool writeSilentRecord(const QString& path)
{
    QFile::remove(path + QStringLiteral(".settings"));
    return EcgRecord::write(path, {QList<float>(500, 0.0f)}, 250);
}

// An experiment of the record with the intervals, recalculated in the dimension; the file is
// not written unless autosave is asked for.
inline std::unique_ptr<Experiment> make(const QString& recordPath, const QList<int>& intervalsMs,
                                        SorvikaCommon::DimensionRR dimension = SorvikaCommon::BPM,
                                        bool autosave = false)
{
    if (!writeSilentRecord(recordPath))
        return nullptr;
    auto experiment = std::make_unique<Experiment>(recordPath, autosave);
    experiment->reload();
    experiment->setRPeaks(peaksOf(intervalsMs));
    experiment->recalculate(dimension);
    return experiment;
}

// An experiment of a silent record as long as the R peaks of the intervals need (rate 250 Hz,
// each channel the same), its file written anew; recalculated in beats per minute.
inline std::unique_ptr<Experiment> recorded(const QString& recordPath,
                                            const QList<int>& intervalsMs, bool autosave = true,
                                            int channels = 1)
{
    constexpr int rate = 250;
    QFile::remove(recordPath + QStringLiteral(".settings"));
    const QList<double> peaks = peaksOf(intervalsMs);
    const int samples = int(peaks.last() / 1000 * rate) + rate;
    if (!EcgRecord::write(recordPath,
                          QList<QList<float>>(channels, QList<float>(samples, 0.0f)), rate))
        return nullptr;
    auto experiment = std::make_unique<Experiment>(recordPath, autosave);
    experiment->reload();
    experiment->setRPeaks(peaks);
    experiment->recalculate(SorvikaCommon::BPM);
    return experiment;
}

// n intervals around a mean with a deterministic spread of +-spread ms.
inline QList<int> intervals(int n, int mean, int spread)
{
    QList<int> values;
    for (int i = 0; i < n; ++i)
        values << mean + ((i * 37) % (2 * spread + 1)) - spread;
    return values;
}

// An experiment of the record as the ECG page opens it, its experiment file removed first so
// that its R peaks are detected afresh; recalculated in the dimension.
inline std::unique_ptr<Experiment> detected(const QString& recordPath,
                                            SorvikaCommon::DimensionRR dimension,
                                            bool autosave = false)
{
    QFile::remove(recordPath + QStringLiteral(".settings"));
    auto experiment = std::make_unique<Experiment>(recordPath, autosave);
    experiment->reload();
    experiment->recalculate(dimension);
    return experiment;
}

// The metrics of the font the HRV views draw with.
inline const QFontMetrics& viewMetrics()
{
    static const QFontMetrics metrics(
        FontableWidget::MakeFont(FontableWidget::DefaultFontFamily, 10));
    return metrics;
}

} // namespace HrvExperiment

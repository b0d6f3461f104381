#pragma once

#include <QList>

#include <functional>
#include <memory>

struct RPeakScratch;

// R peaks of a whole channel, as ECGProcessor::process finds them in one go, found in
// overlapping blocks so that a day of ECG needs memory for a few minutes of it at a time.
// Which way R points is decided over the whole channel first; then every block is detected
// with its neighbours' samples around it and keeps the beats of its own stretch, so a beat
// at the edge of two stretches is found once. Blocks start at multiples of every window the
// detectors align to the first sample, which makes their results those of the whole channel.
class RPeakScan
{
public:
    // The arguments of ECGProcessor::process.
    RPeakScan(bool useWavelets, float rate, float timeDivisor, float polarity);
    ~RPeakScan();

    // Length of a block's own stretch, at least; rounded up to the alignment.
    void setBlockSeconds(double seconds);

    // Called after every block with the share of the work done; returning false cancels.
    using Progress = std::function<bool(double done)>;
    // False when cancelled, with no positions; otherwise positions() holds the R peaks.
    bool run(const float* samples, qsizetype n, const Progress& progress = {});
    const QList<int>& positions() const { return found; }

    // Samples every block starts at a multiple of; of a block's own stretch; of the
    // neighbours' samples on either side.
    qsizetype alignment() const { return align; }
    qsizetype blockLength() const;
    qsizetype marginLength() const;

private:
    bool wavelets;
    float rate;
    float timeDivisor;
    float polarity;
    qsizetype align = 1;
    double blockSeconds = 0.0;
    QList<int> found;
    // The detectors' working arrays, from block to block and run to run.
    std::unique_ptr<RPeakScratch> scratch;
};

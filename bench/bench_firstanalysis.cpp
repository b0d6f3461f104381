// The first analysis of a process against the second: what a program pays once, on the first
// record it analyses, in CPU time and minor page faults (each a fresh page). Each entry point
// of the analyses runs in fresh processes (this program run again for one of them), rounds
// taking the entry points in turn: the data made first, outside the count, then the first
// call and, as the control, a second call of the same work in the same process. Entry points:
// R-peak detection of an hour of ECG by either detector (as the ECG and HRV pages call it),
// the HRV indices and RR spectra of every window of that hour's beats, and the spectral
// report's kernels over an hour of 8-channel EEG (artefact search, then every period's
// spectrum, band signals and statistics).

#include "analysis/ecg/RPeakScratch.h"
#include "analysis/report/ReportSpectrum.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/rr/RRSeries.h"
#include "support/SyntheticEcg.h"

#include "BenchMain.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* FirstOption = "--first=";
constexpr int Rounds = 5;
constexpr double EcgRate = 250.0;
constexpr int EegRate = 250;
constexpr int EegChannels = 8;
constexpr int EegSeconds = 3600;
constexpr int PeriodSeconds = 60;

QList<float> hourOfEcg()
{
    SyntheticEcgOptions options = SyntheticEcgOptions::human(EcgRate, 72).onTheMove();
    options.duration = 3600.0;
    options.ectopicEvery = 40;
    QList<float> samples = SyntheticEcg::make(options).samples;
    // Stored negated, as the program's recordings hold them.
    for (float& value : samples)
        value = -value;
    return samples;
}

QList<QList<double>> hourOfEeg()
{
    QList<QList<double>> channels;
    for (int c = 0; c < EegChannels; ++c) {
        QList<double> x(EegRate * EegSeconds);
        for (qsizetype i = 0; i < x.size(); ++i) {
            const double t = double(i) / EegRate;
            x[i] = 20 * std::sin(2 * M_PI * (9.5 + c * 0.1) * t) + 8 * std::sin(2 * M_PI * 21 * t)
                   + 25 * std::sin(2 * M_PI * 1.5 * t) + 3 * std::sin(0.37 * double(i * i % 977));
            // A movement artefact every ten minutes.
            if (i % (EegRate * 600) < EegRate * 3)
                x[i] += 400 * std::sin(2 * M_PI * 0.8 * t);
        }
        channels.append(x);
    }
    return channels;
}

// One call of an entry point; before, when set, runs before it outside the count.
struct Work
{
    std::function<void()> call;
    std::function<void()> before;
};

// An entry point, its data made by the factory.
struct Entry
{
    std::string name;
    std::function<Work()> make;
};

Work detection(bool wavelets)
{
    auto samples = std::make_shared<QList<float>>(hourOfEcg());
    auto channel = std::make_shared<QList<float>>();
    // The page hands over a channel it has just read, which the detection turns R up in
    // place: a copy of its own, made outside the count.
    const auto handOver = [samples, channel] {
        *channel = *samples;
        channel->detach();
    };
    const auto detect = [channel, wavelets] {
        const QList<double> peaks = Experiment::detectRPeaks(
            std::move(*channel), float(EcgRate),
            wavelets ? Experiment::ECG : Experiment::PeakDetector, HrvOptions::Human);
        if (peaks.size() < 3000)
            std::printf("detection found %lld beats\n", qlonglong(peaks.size()));
    };
    return {detect, handOver};
}

Work hrvIndices()
{
    auto peaks = std::make_shared<QList<double>>(Experiment::detectRPeaks(
        hourOfEcg(), float(EcgRate), Experiment::PeakDetector, HrvOptions::Human));
    return {[peaks] {
        // A record that is not on disk: the experiment works on the peaks alone, window by
        // window as the viewers step through its segments.
        Experiment experiment(QStringLiteral("/nonexistent/bench.edf"), false);
        experiment.setRPeaks(*peaks);
        experiment.recalculate(SorvikaCommon::MS);
        const qsizetype windows = (experiment.acceptedRR().size() + RRSeries::WindowLength - 1)
                                  / RRSeries::WindowLength;
        while (experiment.segments().size() < windows)
            experiment.addSegment();
        for (int w = 0; w < windows; ++w) {
            experiment.setCurrentSegment(w);
            experiment.setSegmentOffset(w * RRSeries::WindowLength);
            experiment.recalculate(SorvikaCommon::MS);
        }
    }, {}};
}

Work spectralReport()
{
    auto eeg = std::make_shared<QList<QList<double>>>(hourOfEeg());
    return {[eeg] {
        ReportSpectrum spectrum;
        spectrum.init();
        std::vector<std::unique_ptr<ReportBand>> owned;
        QList<ReportBand*> bands;
        const double limits[][2] = {{8, 14}, {14, 35}, {35, 50}, {0.5, 4}, {4, 8}};
        for (const auto& l : limits) {
            owned.push_back(std::make_unique<ReportBand>(QStringLiteral("b"), l[0], l[1]));
            bands.append(owned.back().get());
        }
        QList<double> stretch(PeriodSeconds * EegRate);
        for (const QList<double>& channel : std::as_const(*eeg)) {
            const QList<ReportPeriod> artefacts = spectrum.findArtifactIntervals(channel, EegRate);
            for (int p = 0; p < EegSeconds / PeriodSeconds; ++p) {
                for (ReportBand* band : std::as_const(bands))
                    band->reset();
                const double* from = channel.constData() + p * PeriodSeconds * EegRate;
                std::copy(from, from + stretch.size(), stretch.begin());
                spectrum.setDataWithoutArtifacts(stretch, EegRate, artefacts, bands,
                                                 p * PeriodSeconds);
                spectrum.bandStats(bands).release();
            }
        }
    }, {}};
}

const std::vector<Entry>& entries()
{
    static const std::vector<Entry> all = {
        {"R peaks, wavelet detector, 1 h at 250 Hz", [] { return detection(true); }},
        {"R peaks, simple detector, 1 h at 250 Hz", [] { return detection(false); }},
        {"HRV indices and RR spectra of every window, 1 h", hrvIndices},
        {"spectral report kernels, 1 h of 8-channel EEG", spectralReport},
    };
    return all;
}

struct Call
{
    double seconds = 0;
    double faults = 0;
};

// In a fresh process: the entry's data, then its first and its second call, printed as
// "seconds faults seconds faults".
int firstAndSecond(const std::string& name)
{
    for (const Entry& entry : entries()) {
        if (entry.name != name)
            continue;
        const Work work = entry.make();
        Call calls[2];
        for (Call& call : calls) {
            if (work.before)
                work.before();
            const long faults = PageFaults::minorFaults();
            const double start = processCpuSeconds();
            work.call();
            call = {processCpuSeconds() - start, double(PageFaults::minorFaults() - faults)};
        }
        std::printf("@ %.6f %.0f %.6f %.0f\n", calls[0].seconds, calls[0].faults,
                    calls[1].seconds, calls[1].faults);
        return 0;
    }
    return 1;
}

double loadAverage()
{
    std::ifstream file("/proc/loadavg");
    double load = -1;
    file >> load;
    return load;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int compareAll()
{
    const QString self =
        QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string());
    std::map<std::string, std::vector<Call>> first;
    std::map<std::string, std::vector<Call>> second;
    std::printf("First and second call of each analysis in fresh processes, %d rounds taking "
                "the analyses in turn; CPU time of the process, minor page faults; load average "
                "%.2f at the start\n",
                Rounds, loadAverage());
    std::fflush(stdout);
    for (int round = 0; round < Rounds; ++round) {
        for (const Entry& entry : entries()) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(self, {QString::fromStdString(FirstOption + entry.name)});
            if (!child.waitForFinished(3600000) || child.exitCode() != 0) {
                std::printf("  %s: the process failed\n", entry.name.c_str());
                continue;
            }
            for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> words = line.split(' ');
                if (words.size() != 5 || words[0] != "@") {
                    if (!line.isEmpty())
                        std::printf("  %s\n", line.constData());
                    continue;
                }
                first[entry.name].push_back({words[1].toDouble(), words[2].toDouble()});
                second[entry.name].push_back({words[3].toDouble(), words[4].toDouble()});
            }
        }
    }
    const auto summary = [](const std::vector<Call>& calls, double& seconds, double& faults) {
        std::vector<double> s;
        std::vector<double> f;
        for (const Call& call : calls) {
            s.push_back(call.seconds);
            f.push_back(call.faults);
        }
        seconds = median(s);
        faults = median(f);
        return std::make_pair(*std::min_element(s.begin(), s.end()),
                              *std::max_element(s.begin(), s.end()));
    };
    for (const Entry& entry : entries()) {
        if (first[entry.name].empty())
            continue;
        double firstSeconds = 0;
        double firstFaults = 0;
        double secondSeconds = 0;
        double secondFaults = 0;
        const auto [firstBest, firstWorst] = summary(first[entry.name], firstSeconds, firstFaults);
        const auto [secondBest, secondWorst] =
            summary(second[entry.name], secondSeconds, secondFaults);
        std::printf("  %s\n    first call  median %8.1f ms (best %.1f, worst %.1f), median "
                    "%.0f faults\n    second call median %8.1f ms (best %.1f, worst %.1f), "
                    "median %.0f faults\n    the first pays %+.1f ms and %+.0f faults (medians)\n",
                    entry.name.c_str(), firstSeconds * 1e3, firstBest * 1e3, firstWorst * 1e3,
                    firstFaults, secondSeconds * 1e3, secondBest * 1e3, secondWorst * 1e3,
                    secondFaults, (firstSeconds - secondSeconds) * 1e3,
                    firstFaults - secondFaults);
    }
    std::printf("  load average %.2f at the end\n", loadAverage());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && std::string(argv[1]).rfind(FirstOption, 0) == 0)
        return firstAndSecond(std::string(argv[1]).substr(std::string(FirstOption).size()));
    return compareAll();
}

#pragma once

#include "BenchMain.h"

// Benchmarks print what they are measured against in the same run: a Python script
// (numpy/scipy, only usable through /usr/bin/python3) times the same work on the same
// data, which the benchmark writes to a temporary file.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace PythonReference {

// The environment every reference runs in: glibc keeps freed blocks of up to 256 MB on its
// heap instead of handing each back to the system, so an array numpy makes afresh on every
// call (an FFT's result, a temporary no out= can take) reuses warm pages rather than
// faulting in new ones at about 20 us each. Without it such a reference times the kernel's
// page faults, not its own work.
inline QProcessEnvironment environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MALLOC_MMAP_THRESHOLD_"), QStringLiteral("268435456"));
    env.insert(QStringLiteral("MALLOC_TRIM_THRESHOLD_"), QStringLiteral("536870912"));
    return env;
}

// The same for a reference that holds a day of samples: its arrays (a few hundred MB each)
// are larger than the heap keeps above, and would be mapped afresh, faulting in every page,
// on every call.
inline QProcessEnvironment dayEnvironment()
{
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("MALLOC_MMAP_THRESHOLD_"), QStringLiteral("1073741824"));
    env.insert(QStringLiteral("MALLOC_TRIM_THRESHOLD_"), QStringLiteral("4294967296"));
    return env;
}

// Put before a script: running_sum_same(energy, width) turns energy, in place, into
// np.convolve(energy, np.ones(width), "same") taken from one running sum, the same moving
// sum for a fraction of the time; the R-peak references time both forms.
inline const char* const RunningSum = R"PY(
import numpy as _np
def running_sum_same(energy, width):
    running = _np.empty(len(energy) + 1)
    running[0] = 0.0
    _np.cumsum(energy, out=running[1:])
    n, ahead, behind = len(energy), (width - 1) // 2 + 1, width // 2
    energy[:n - ahead + 1] = running[ahead:]
    energy[n - ahead + 1:] = running[n]
    energy[behind:] -= running[:n - behind]
    return energy
)PY";

// More minor page faults per call than this on either side and a ratio times faults, not
// work: such a row is printed, but marked as no claim.
constexpr double ClaimFaults = 1.0;

// " (no claim: ...)" when either side's faults per call are above ClaimFaults or unknown.
inline std::string claimNote(double ours, double theirs)
{
    if (ours < 0 || theirs < 0)
        return "  (no claim: faults not counted)";
    if (ours > ClaimFaults || theirs > ClaimFaults)
        return "  (no claim: a side faults more than once per call)";
    return "";
}

// Seconds per iteration of every benchmark of this run, by its name; the best of its
// repetitions. CPU time of the benchmark's thread, except for runs that time themselves
// (manual or real time), whose own figure is kept.
inline std::map<std::string, double>& measured()
{
    static std::map<std::string, double> seconds;
    return seconds;
}

// Minor page faults per iteration of the same benchmarks, from the run whose time is kept.
inline std::map<std::string, double>& measuredFaults()
{
    static std::map<std::string, double> faults;
    return faults;
}

// Prints like the console reporter, with the faults, and keeps each run's time and
// faults for the ratios.
class RecordingReporter : public PageFaults::Reporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string name = run.benchmark_name();
            const bool timedByItself = name.find("/manual_time") != std::string::npos
                                       || name.find("/real_time") != std::string::npos;
            const double seconds =
                (timedByItself ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime())
                / benchmark::GetTimeUnitMultiplier(run.time_unit);
            // Kept under the full name and under the name and arguments alone, which do
            // not change with the run's options.
            std::string bare = run.run_name.function_name;
            if (!run.run_name.args.empty())
                bare += "/" + run.run_name.args;
            for (const std::string& key : {name, bare}) {
                const auto known = measured().find(key);
                if (known == measured().end() || seconds < known->second) {
                    measured()[key] = seconds;
                    measuredFaults()[key] = PageFaults::perIteration(run);
                }
            }
        }
        PageFaults::Reporter::ReportRuns(runs);
    }
};

// Seconds the reference script reported, by key; a script's cpu_best results also give
// their minor page faults per call under the key followed by FaultsSuffix.
using Timings = std::map<std::string, double>;
inline const std::string FaultsSuffix = "#faults";

// The faults per iteration of a benchmark of this run, or of a reference's key, as text;
// "n/a" when unknown.
inline std::string faultsText(const std::map<std::string, double>& faults, const std::string& key)
{
    const auto found = faults.find(key);
    if (found == faults.end() || found->second < 0)
        return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", found->second);
    return text;
}

// The measured time of a benchmark divided by the reference's time for the same work:
// below 1 means faster than the reference. Prints one line, with the minor page faults
// per iteration of both sides; nothing when either time is missing.
inline void printRatio(const std::string& label, const std::string& benchmark,
                       const Timings& reference, const std::string& key)
{
    const auto ours = measured().find(benchmark);
    const auto theirs = reference.find(key);
    if (ours == measured().end() || theirs == reference.end() || theirs->second <= 0)
        return;
    const double ratio = ours->second / theirs->second;
    const auto faultsOf = [](const std::map<std::string, double>& faults, const std::string& at) {
        const auto found = faults.find(at);
        return found == faults.end() ? -1.0 : found->second;
    };
    std::printf("  %-58s %8.3f x the time (%.2f x the speed); faults/iter ours %s, "
                "reference %s%s\n",
                label.c_str(), ratio, ratio > 0 ? 1 / ratio : 0.0,
                faultsText(measuredFaults(), benchmark).c_str(),
                faultsText(reference, key + FaultsSuffix).c_str(),
                claimNote(faultsOf(measuredFaults(), benchmark),
                          faultsOf(reference, key + FaultsSuffix)).c_str());
}

// Put before every script: cpu_best(fn) is the thread CPU seconds of one call of fn, the
// best of several rounds, each round calling it often enough to be measurable; the same
// clock the benchmarks report. The result is a float whose .faults holds the process's
// minor page faults per call in that round. emit(key, t) hands both to runCapturing;
// faults(t) is the text to print beside a time.
inline const char* const Prelude = R"PY(
import resource as _resource
import time as _time
def minor_faults():
    return _resource.getrusage(_resource.RUSAGE_SELF).ru_minflt
class Timed(float):
    faults = -1.0
def timed(seconds, faults_per_call):
    result = Timed(seconds)
    result.faults = faults_per_call
    return result
def cpu_best(fn, rounds=5, min_seconds=0.05):
    calls = 1
    while True:
        faults_before = minor_faults()
        start = _time.thread_time()
        for _ in range(calls):
            fn()
        spent = _time.thread_time() - start
        spent_faults = minor_faults() - faults_before
        if spent >= min_seconds or calls >= 1 << 20:
            break
        calls *= 2
    best, best_faults = spent / calls, spent_faults / calls
    for _ in range(rounds - 1):
        faults_before = minor_faults()
        start = _time.thread_time()
        for _ in range(calls):
            fn()
        spent = (_time.thread_time() - start) / calls
        spent_faults = (minor_faults() - faults_before) / calls
        if spent < best:
            best, best_faults = spent, spent_faults
    return timed(best, best_faults)
def emit(key, t):
    print("@%s %.9g" % (key, t))
    print("@%s#faults %.6g" % (key, getattr(t, "faults", -1.0)))
def faults(t):
    value = getattr(t, "faults", -1.0)
    return "faults/call %.1f" % value if value >= 0 else "faults/call n/a"
)PY";

// The same between two benchmarks of this run: ours against a reference measured beside it.
inline void printRatioOf(const std::string& label, const std::string& benchmark,
                         const std::string& reference)
{
    Timings timings;
    const auto found = measured().find(reference);
    if (found != measured().end())
        timings[reference] = found->second;
    const auto faults = measuredFaults().find(reference);
    if (faults != measuredFaults().end())
        timings[reference + FaultsSuffix] = faults->second;
    printRatio(label, benchmark, timings, reference);
}

// Writes the data, runs the script with the data file's path as its argument and
// removes both files again. Lines the script prints as "@key seconds" are kept in the
// result rather than printed.
inline Timings runCapturing(const std::string& name, const char* script,
                            const std::function<void(std::ofstream&)>& writeData)
{
    namespace fs = std::filesystem;
    Timings timings;
    const std::string stem = "tarvex_" + name + "_" + std::to_string(::getpid());
    const fs::path dataPath = fs::temp_directory_path() / (stem + ".bin");
    const fs::path scriptPath = fs::temp_directory_path() / (stem + ".py");
    {
        std::ofstream data(dataPath, std::ios::binary);
        writeData(data);
        std::ofstream(scriptPath) << Prelude << script;
    }
    std::fflush(stdout);
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.setProcessEnvironment(environment());
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QString::fromStdString(scriptPath.string()),
                  QString::fromStdString(dataPath.string())});
    if (!python.waitForFinished(-1) || python.exitCode() != 0)
        std::printf("Reference: the script could not be run through /usr/bin/python3\n");
    const QList<QByteArray> lines = python.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith('@')) {
            const QList<QByteArray> parts = line.mid(1).split(' ');
            if (parts.size() == 2)
                timings[parts[0].toStdString()] = parts[1].toDouble();
        } else if (!line.isEmpty()) {
            std::printf("%s\n", line.constData());
        }
    }
    std::fflush(stdout);
    fs::remove(dataPath);
    fs::remove(scriptPath);
    return timings;
}

// The same when nothing is kept.
inline void run(const std::string& name, const char* script,
                const std::function<void(std::ofstream&)>& writeData)
{
    runCapturing(name, script, writeData);
}

// Put before a script that makes its parts (parts, a dict from name to a function of no
// arguments), which serve(parts) then serves: each part runs once untimed (warm, as ours
// is), then each line "name" read times one call in thread CPU time and answers
// "seconds faults".
inline const char* const Serve = R"PY(
import sys as _sys
def serve(parts):
    for fn in parts.values():
        fn()
    print("ready", flush=True)
    for line in _sys.stdin:
        fn = parts.get(line.strip())
        if fn is None:
            print("error", flush=True)
            continue
        faults_before = minor_faults()
        start = _time.thread_time()
        fn()
        spent = _time.thread_time() - start
        print("%.9g %d" % (spent, minor_faults() - faults_before), flush=True)
)PY";

// A reference that stays up between the rounds of a contest, so that ours and it run in
// alternating rounds: a busy spell of the machine then falls on both sides alike.
class Session
{
public:
    // The script makes parts, served once it has run; the data file's path is its first
    // argument.
    Session(const std::string& name, const std::string& script,
            const std::function<void(std::ofstream&)>& writeData,
            const QProcessEnvironment& env = environment())
    {
        namespace fs = std::filesystem;
        const std::string stem = "tarvex_" + name + "_" + std::to_string(::getpid());
        dataPath = fs::temp_directory_path() / (stem + ".bin");
        scriptPath = fs::temp_directory_path() / (stem + ".py");
        {
            std::ofstream data(dataPath, std::ios::binary);
            writeData(data);
            std::ofstream(scriptPath) << Prelude << Serve << script << "\nserve(parts)\n";
        }
        python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        python.setProcessEnvironment(env);
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QString::fromStdString(scriptPath.string()),
                      QString::fromStdString(dataPath.string())});
        // Lines before "ready" are the script's own report.
        running = python.waitForStarted();
        for (QByteArray line = answer(); running; line = answer()) {
            if (line == "ready")
                break;
            if (!line.isEmpty())
                std::printf("%s\n", line.constData());
        }
        std::fflush(stdout);
    }
    ~Session()
    {
        python.closeWriteChannel();
        if (!python.waitForFinished(10000))
            python.kill();
        std::filesystem::remove(dataPath);
        std::filesystem::remove(scriptPath);
    }
    bool ok() const { return running; }

    // One timed call of a part: thread CPU seconds and minor page faults; false on failure.
    bool run(const std::string& part, double& seconds, double& faults)
    {
        if (!running)
            return false;
        python.write(QByteArray::fromStdString(part + "\n"));
        const QList<QByteArray> words = answer().split(' ');
        if (words.size() != 2)
            return false;
        seconds = words[0].toDouble();
        faults = words[1].toDouble();
        return true;
    }

private:
    QByteArray answer()
    {
        while (running) {
            if (python.canReadLine())
                return python.readLine().trimmed();
            // A day of scipy takes seconds; nothing here takes an hour.
            if (!python.waitForReadyRead(3600000))
                running = false;
        }
        return {};
    }

    QProcess python;
    bool running = false;
    std::filesystem::path dataPath;
    std::filesystem::path scriptPath;
};

// The best round of one side of a contest: its seconds and the minor page faults of that
// round.
struct BestRound
{
    double seconds = -1;
    double faults = -1;
    void take(double s, double f)
    {
        if (seconds < 0 || s < seconds) {
            seconds = s;
            faults = f;
        }
    }
};

// main() of a benchmark that prints its reference after the measurements.
inline int main(int argc, char** argv, const std::function<void()>& reference)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RecordingReporter reporter;
    PageFaults::runSpecified(&reporter);
    reference();
    benchmark::Shutdown();
    return 0;
}

}

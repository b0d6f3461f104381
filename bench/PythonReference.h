#pragma once

#include "BenchMain.h"

// Benchmarks print what they are measured against in the same run: a Python script
// (numpy/scipy, only usable through /usr/bin/python3) times the same work on the same
// data, which the benchmark writes to a temporary file, in a Contest with ours.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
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

// A whole program's run pays its start's faults (its libraries mapped, its heap made), so a
// count per call tells nothing of it: its faults are weighed against its time instead, at
// about what a minor fault costs on the machines this was measured on. A side whose faults
// would take more than ClaimShare of its time times faults, not work.
constexpr double FaultSeconds = 21e-6;
constexpr double ClaimShare = 0.05;

inline std::string wholeRunClaimNote(double oursSeconds, double oursFaults, double theirSeconds,
                                     double theirFaults)
{
    if (oursFaults < 0 || theirFaults < 0)
        return "  (no claim: faults not counted)";
    if (oursFaults * FaultSeconds > ClaimShare * oursSeconds
        || theirFaults * FaultSeconds > ClaimShare * theirSeconds)
        return "  (no claim: a side's page faults take more than 5 % of its time)";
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

// Seconds of a reference by key, its minor page faults per call under the key followed by
// FaultsSuffix.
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

// Put before every script: minor_faults() is the process's minor page faults so far.
inline const char* const Prelude = R"PY(
import resource as _resource
import time as _time
def minor_faults():
    return _resource.getrusage(_resource.RUSAGE_SELF).ru_minflt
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

// Contests: our side against a reference in alternating rounds, every round in fresh
// processes (this program run again for our side, /usr/bin/python3 for the reference's,
// this program again for a reference written here, a floor: the bare library call or
// plain loop that does the same work, and the program itself for a reference a user runs
// as a program, a Command), the side that goes first changing from round to round,
// so that a busy spell of a shared machine falls on both sides alike and neither finds what
// another part or the benchmarks before left in its memory; each side warm (its work run
// once before its clock starts, as a program that works on more than one file is), in CPU
// time, with the minor page faults beside every figure.

// The clock of a part: the thread that does the work, the whole process for work that a
// side hands to threads of its own, or the whole process from its start for work a user
// runs as a program of its own (a pull, a copy): such a part is called once, unwarmed, in
// a process started for it alone, and its figures hold everything the process spent and
// faulted since it began, as a reference program's (a Command) hold its whole run.
enum class Clock { Thread, Process, Start };

inline double cpuSeconds(Clock clock)
{
    return clock == Clock::Thread ? threadCpuSeconds() : processCpuSeconds();
}

// A reference that is another program, run as a user runs it: a process of its own for
// each run, its CPU time (every thread's, user and system) and minor page faults from its
// start to its end, as the kernel accounts them to its parent once it ended. Runs follow
// one another until they last BatchSeconds, as a batch of calls does.
struct Command
{
    QString program;
    QStringList arguments;
    // Runs in the benchmark's process before every run, outside the clock: what a run
    // leaves (the files it wrote) taken away, so that each finds what the first found.
    std::function<void()> before;
    // The part's calls one run does: a run over the same folder named again and again does
    // several, so that a program's start, which a warm call in our side's process never
    // pays, weighs on each as little as on a batch of calls.
    double calls = 1;
};

// One call of our side's work, made untimed by Part::prepare; before, when set, runs before
// every call outside the clock (what a call consumes, handed over afresh).
struct Work
{
    template <typename Call>
        requires std::is_invocable_v<Call&>
    Work(Call call) : call(std::move(call))
    {
    }
    template <typename Call, typename Before>
    Work(Call call, Before before) : call(std::move(call)), before(std::move(before))
    {
    }
    std::function<void()> call;
    std::function<void()> before;
};

// One part of a contest: our work and the reference's parts that do the same.
struct Part
{
    // What a call does, printed.
    std::string label;
    // Runs in our side's process, untimed; the work it returns is what is timed.
    std::function<Work()> prepare;
    // Keys of the reference script's parts dict that do the same work as one call.
    std::vector<std::string> references;
    Clock clock = Clock::Thread;
    // A call's items (frames, windows) when figures are printed per item; 1 prints per call.
    double items = 1;
    std::string item = "call";
};

// A timed batch lasts at least this long on either side: long enough for a clock of
// microseconds and a spell of a busy machine to weigh little in it.
constexpr double BatchSeconds = 0.1;

// Calls in the next batch after `calls` took `spent` seconds: enough to last BatchSeconds
// by the last batch's pace, at least twice as many, at most sixteen times.
inline long nextBatch(long calls, double spent)
{
    const double wanted = spent > 0 ? calls * BatchSeconds * 1.2 / spent : 16.0 * calls;
    return std::clamp(long(std::ceil(wanted)), 2 * calls, 16 * calls);
}

// Put after a contest's script (its parts dict made): times the parts named on the command
// line after the data file, each followed by its clock, as our side times its own, and
// prints "@index seconds faults" per call.
inline const char* const ContestMain = R"PY(
import sys as _sys
def _next_batch(calls, spent, batch):
    wanted = calls * batch * 1.2 / spent if spent > 0 else 16 * calls
    return min(max(int(-(-wanted // 1)), 2 * calls), 16 * calls)
def _contest(parts, batch):
    asked = _sys.argv[2:]
    for index in range(0, len(asked), 2):
        fn = parts[asked[index]]
        clock = _time.process_time if asked[index + 1] == "process" else _time.thread_time
        fn()
        calls = 1
        while True:
            faults_before = minor_faults()
            start = clock()
            for _ in range(calls):
                fn()
            spent = clock() - start
            spent_faults = minor_faults() - faults_before
            if spent >= batch or calls >= 1 << 20:
                break
            calls = _next_batch(calls, spent, batch)
        print("@%d %.9g %.9g" % (index // 2, spent / calls, spent_faults / calls), flush=True)
)PY";

// The name of the contest this process times our side of, when it is one of our side's
// processes; empty in the benchmark's own.
inline std::string& ourSideOf()
{
    static std::string name;
    return name;
}
inline const std::string OurSideOption = "--tarvex-contest=";
// Appended to a contest's name for the process that times its floors.
inline const std::string FloorSuffix = "/floors";
// Appended to a contest's name, then a part's index, for the process started for that part
// alone (timed from its start).
inline const std::string StartSuffix = "/alone/";

// The folder of a benchmark's data files, named by `variable` to our side's processes of its
// contests (they inherit it), which read the files the benchmark's own process wrote there
// rather than write them again every round. Made in the benchmark's own process, removed at
// its end; empty when it could not be made.
inline QString sharedFolder(const char* variable, const char* name)
{
    static std::map<std::string, std::unique_ptr<QTemporaryDir>> made;
    if (qEnvironmentVariableIsSet(variable))
        return qEnvironmentVariable(variable);
    std::unique_ptr<QTemporaryDir>& dir = made[variable];
    dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/" + name + "-XXXXXX");
    if (!dir->isValid())
        return {};
    qputenv(variable, QFile::encodeName(dir->path()));
    return dir->path();
}

// The figures of one side over the rounds: per item, seconds and minor page faults.
struct Rounds
{
    std::vector<double> seconds;
    std::vector<double> faults;

    bool empty() const { return seconds.empty(); }
    std::size_t bestRound() const
    {
        return std::size_t(std::min_element(seconds.begin(), seconds.end()) - seconds.begin());
    }
    double best() const { return seconds[bestRound()]; }
    double bestFaults() const { return faults[bestRound()]; }
    static double medianOf(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    double median() const { return medianOf(seconds); }
    double medianFaults() const { return medianOf(faults); }
    double worst() const { return *std::max_element(seconds.begin(), seconds.end()); }
};

// The load average of the last minute, as uptime prints it.
inline double loadAverage()
{
    std::ifstream file("/proc/loadavg");
    double load = -1;
    file >> load;
    return load;
}

class Contest
{
public:
    // The script makes the reference's parts in a dict named parts; the data file that
    // writeData fills is its first argument. referenceName names the reference in print.
    Contest(std::string name, std::string referenceName, std::string script,
            std::function<void(std::ofstream&)> writeData,
            QProcessEnvironment env = environment())
        : name(std::move(name)), referenceName(std::move(referenceName)),
          script(std::move(script)), writeData(std::move(writeData)), env(std::move(env))
    {
    }

    void add(Part part) { parts.push_back(std::move(part)); }

    // A reference written here under key (a part names it among its references): prepared
    // and timed as our parts are, in a process of its own every round, after ours.
    void addFloor(std::string key, std::function<Work()> prepare, Clock clock = Clock::Thread)
    {
        floors.push_back({std::move(key), std::move(prepare), {}, clock});
    }

    // A reference that is another program under key: made in the benchmark's process (where
    // what it works on lives) before each round's runs, timed after the script and floors.
    void addCommand(std::string key, std::function<Command()> make)
    {
        commands.emplace_back(std::move(key), std::move(make));
    }

    // The rounds, then a table of every part; in one of our side's processes, our parts'
    // figures for the process that started it, and nothing when it is another contest's.
    void run(int rounds = 5)
    {
        if (!ourSideOf().empty()) {
            if (ourSideOf() == name)
                timeInThisProcess(parts);
            else if (ourSideOf() == name + FloorSuffix)
                timeInThisProcess(floors);
            else if (ourSideOf().rfind(name + StartSuffix, 0) == 0)
                timeFromStart(parts, ourSideOf().substr(name.size() + StartSuffix.size()));
            return;
        }
        const Files files(name, script, writeData);
        std::printf("\n%s: %d alternating rounds, ours and %s first in turn, each side in a "
                    "process of its own every round; load average %.2f at the start\n",
                    name.c_str(), rounds, referenceName.c_str(), loadAverage());
        std::fflush(stdout);
        bool failed = false;
        // Each side first in every other round: neither always finds the machine as the
        // other left it (its caches, its files in the page cache, a busy spell ending).
        for (int round = 0; round < rounds && !failed; ++round) {
            if (round % 2 == 0)
                failed = !ourRound(round == 0) || !referenceRound(files, round == 0);
            else
                failed = !referenceRound(files, false) || !ourRound(false);
        }
        if (failed)
            std::printf("  a side failed; the figures are of the rounds before\n");
        print(loadAverage());
    }

    // Our figures of a part over the rounds, and the reference's of a key; empty when none.
    const Rounds& ours(const std::string& label) { return ourFigures[label]; }
    const Rounds& theirs(const std::string& key) { return theirFigures[key]; }

private:
    // The data and the script, written once for every round and removed after the last.
    struct Files
    {
        Files(const std::string& name, const std::string& script,
              const std::function<void(std::ofstream&)>& writeData)
        {
            namespace fs = std::filesystem;
            const std::string stem = "tarvex_" + name + "_" + std::to_string(::getpid());
            data = fs::temp_directory_path() / (stem + ".bin");
            code = fs::temp_directory_path() / (stem + ".py");
            std::ofstream out(data, std::ios::binary);
            if (writeData)
                writeData(out);
            char batch[32];
            std::snprintf(batch, sizeof batch, "%g", BatchSeconds);
            std::ofstream(code) << Prelude << script << ContestMain << "\n_contest(parts, "
                                << batch << ")\n";
        }
        ~Files()
        {
            std::filesystem::remove(data);
            std::filesystem::remove(code);
        }
        std::filesystem::path data;
        std::filesystem::path code;
    };

    // Runs a side's process; its "@index seconds faults" lines by index, its other lines
    // printed when asked. False when it failed.
    static bool runSide(QProcess& process, const QString& program, const QStringList& arguments,
                        bool printOthers, std::map<int, std::pair<double, double>>& figures)
    {
        std::fflush(stdout);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        // Nothing here takes an hour.
        if (!process.waitForFinished(3600000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            std::printf("  %s failed\n", qPrintable(program));
            return false;
        }
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> words = line.trimmed().split(' ');
            if (line.startsWith('@') && words.size() == 3)
                figures[words[0].mid(1).toInt()] = {words[1].toDouble(), words[2].toDouble()};
            else if (printOthers && !line.trimmed().isEmpty())
                std::printf("%s\n", line.constData());
        }
        std::fflush(stdout);
        return true;
    }

    // This program again, timing the parts of the side named; the lines it prints besides
    // its figures printed when asked.
    static bool runThisProgram(const std::string& side,
                               std::map<int, std::pair<double, double>>& figures,
                               bool printOthers = false)
    {
        QProcess self;
        const QString program =
            QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string());
        return runSide(self, program, {QString::fromStdString(OurSideOption + side)},
                       printOthers, figures);
    }

    bool isFloor(const std::string& key) const
    {
        return std::any_of(floors.begin(), floors.end(),
                           [&](const Part& floor) { return floor.label == key; });
    }

    const std::function<Command()>* commandOf(const std::string& key) const
    {
        for (const auto& [named, make] : commands)
            if (named == key)
                return &make;
        return nullptr;
    }

    // Our parts: those timed from their process's start each in a process of its own, the
    // others together in one.
    bool ourRound(bool first)
    {
        std::map<int, std::pair<double, double>> figures;
        const bool together = std::any_of(parts.begin(), parts.end(), [](const Part& part) {
            return part.clock != Clock::Start;
        });
        if (together && !runThisProgram(name, figures, first))
            return false;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (parts[i].clock != Clock::Start)
                continue;
            std::map<int, std::pair<double, double>> alone;
            if (!runThisProgram(name + StartSuffix + std::to_string(i), alone, first))
                return false;
            const auto found = alone.find(int(i));
            if (found == alone.end())
                return false;
            figures[int(i)] = found->second;
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const auto found = figures.find(int(i));
            if (found == figures.end())
                return false;
            Rounds& rounds = ourFigures[parts[i].label];
            rounds.seconds.push_back(found->second.first / parts[i].items);
            rounds.faults.push_back(found->second.second / parts[i].items);
        }
        return true;
    }

    // Every key once, with the clock and items of the first part that names it.
    std::vector<std::pair<std::string, const Part*>> referenceKeys() const
    {
        std::vector<std::pair<std::string, const Part*>> keys;
        for (const Part& part : parts) {
            for (const std::string& key : part.references) {
                const bool known = std::any_of(keys.begin(), keys.end(),
                                               [&](const auto& k) { return k.first == key; });
                if (!known)
                    keys.emplace_back(key, &part);
            }
        }
        return keys;
    }

    // The script's parts, then the floors, each side in a process of its own.
    bool referenceRound(const Files& files, bool first)
    {
        std::vector<std::pair<std::string, const Part*>> scripted;
        std::map<std::string, const Part*> floorsNamed;
        std::vector<std::pair<std::string, const Part*>> programs;
        for (const auto& [key, part] : referenceKeys()) {
            if (isFloor(key))
                floorsNamed[key] = part;
            else if (commandOf(key))
                programs.emplace_back(key, part);
            else
                scripted.emplace_back(key, part);
        }
        const auto take = [this](const std::string& key, const Part& part,
                                 const std::pair<double, double>& figure) {
            Rounds& rounds = theirFigures[key];
            rounds.seconds.push_back(figure.first / part.items);
            rounds.faults.push_back(figure.second / part.items);
        };
        if (!scripted.empty()) {
            QStringList arguments{QString::fromStdString(files.code.string()),
                                  QString::fromStdString(files.data.string())};
            for (const auto& [key, part] : scripted)
                arguments << QString::fromStdString(key)
                          << QString::fromLatin1(part->clock == Clock::Process ? "process"
                                                                               : "thread");
            QProcess python;
            python.setProcessEnvironment(env);
            std::map<int, std::pair<double, double>> figures;
            // The script's own lines (versions, notes) once.
            if (!runSide(python, QStringLiteral("/usr/bin/python3"), arguments, first, figures))
                return false;
            for (std::size_t i = 0; i < scripted.size(); ++i) {
                const auto found = figures.find(int(i));
                if (found == figures.end())
                    return false;
                take(scripted[i].first, *scripted[i].second, found->second);
            }
        }
        if (!floorsNamed.empty()) {
            std::map<int, std::pair<double, double>> figures;
            if (!runThisProgram(name + FloorSuffix, figures))
                return false;
            for (std::size_t i = 0; i < floors.size(); ++i) {
                const auto named = floorsNamed.find(floors[i].label);
                if (named == floorsNamed.end())
                    continue;
                const auto found = figures.find(int(i));
                if (found == figures.end())
                    return false;
                take(named->first, *named->second, found->second);
            }
        }
        for (const auto& [key, part] : programs) {
            const std::pair<double, double> figure = runCommand(key, (*commandOf(key))());
            if (figure.first < 0)
                return false;
            take(key, *part, figure);
        }
        return true;
    }

    // CPU seconds and minor page faults of this process's children waited for so far.
    static std::pair<double, double> childrenSpent()
    {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return {double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6
                    + double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6,
                double(usage.ru_minflt)};
    }

    // A command's runs until they last BatchSeconds: seconds and faults per run, or a
    // negative time when a run failed. No other child of this process ends meanwhile (the
    // servers a benchmark starts for its rounds live through them), so what the kernel
    // adds to the children's account is the command's.
    static std::pair<double, double> runCommand(const std::string& key, const Command& command)
    {
        std::fflush(stdout);
        double seconds = 0;
        double faults = 0;
        long runs = 0;
        while (seconds < BatchSeconds && runs < 1000) {
            if (command.before)
                command.before();
            QProcess process;
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            const auto [cpuBefore, faultsBefore] = childrenSpent();
            process.start(command.program, command.arguments);
            if (!process.waitForFinished(3600000) || process.exitStatus() != QProcess::NormalExit
                || process.exitCode() != 0) {
                std::printf("  %s (%s) failed\n", key.c_str(), qPrintable(command.program));
                return {-1, -1};
            }
            const auto [cpuAfter, faultsAfter] = childrenSpent();
            seconds += cpuAfter - cpuBefore;
            faults += faultsAfter - faultsBefore;
            ++runs;
        }
        if (command.before)
            command.before();
        const double calls = double(runs) * std::max(command.calls, 1.0);
        return {seconds / calls, faults / calls};
    }

    // In a process started for one part timed from its start: the part prepared and called
    // once; all the process spent and faulted since it began.
    static void timeFromStart(const std::vector<Part>& timed, const std::string& index)
    {
        const std::size_t i = std::size_t(std::stoul(index));
        if (i >= timed.size() || timed[i].clock != Clock::Start)
            return;
        const Work work = timed[i].prepare();
        if (work.before)
            work.before();
        work.call();
        std::printf("@%zu %.9g %.9g\n", i, processCpuSeconds(), double(PageFaults::minorFaults()));
        std::fflush(stdout);
    }

    // In a process of our side or of the floors: every part prepared, warmed and timed as
    // the script's are.
    static void timeInThisProcess(const std::vector<Part>& timed)
    {
        for (std::size_t i = 0; i < timed.size(); ++i) {
            const Part& part = timed[i];
            if (part.clock == Clock::Start)
                continue;
            const Work work = part.prepare();
            const auto batch = [&](long calls, double& seconds, double& faults) {
                seconds = 0;
                faults = 0;
                if (!work.before) {
                    const long faultsBefore = PageFaults::minorFaults();
                    const double start = cpuSeconds(part.clock);
                    for (long c = 0; c < calls; ++c)
                        work.call();
                    seconds = cpuSeconds(part.clock) - start;
                    faults = double(PageFaults::minorFaults() - faultsBefore);
                    return;
                }
                for (long c = 0; c < calls; ++c) {
                    work.before();
                    const long faultsBefore = PageFaults::minorFaults();
                    const double start = cpuSeconds(part.clock);
                    work.call();
                    seconds += cpuSeconds(part.clock) - start;
                    faults += double(PageFaults::minorFaults() - faultsBefore);
                }
            };
            double seconds = 0;
            double faults = 0;
            batch(1, seconds, faults);
            long calls = 1;
            for (;;) {
                batch(calls, seconds, faults);
                if (seconds >= BatchSeconds || calls >= (1L << 20))
                    break;
                calls = nextBatch(calls, seconds);
            }
            std::printf("@%zu %.9g %.9g\n", i, seconds / double(calls), faults / double(calls));
            std::fflush(stdout);
        }
    }

    static std::string timeText(double seconds)
    {
        char text[32];
        if (seconds < 1e-3)
            std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
        else if (seconds < 1)
            std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
        else
            std::snprintf(text, sizeof text, "%.3f s", seconds);
        return text;
    }

    static void printSide(const std::string& who, const Rounds& r)
    {
        std::printf("    %-40s best %10s, median %10s (worst %10s); faults %.1f in the best "
                    "round, median %.1f\n",
                    who.c_str(), timeText(r.best()).c_str(), timeText(r.median()).c_str(),
                    timeText(r.worst()).c_str(), r.bestFaults(), r.medianFaults());
    }

    void print(double loadAtEnd)
    {
        std::printf("  CPU time per item (the thread's, the process's where said), minor page "
                    "faults per item; load average %.2f at the end. Ratio: our time / the "
                    "reference's (below 1: ours is faster)\n",
                    loadAtEnd);
        for (const Part& part : parts) {
            const Rounds& mine = ourFigures[part.label];
            if (mine.empty())
                continue;
            std::printf("  %s (per %s%s)\n", part.label.c_str(), part.item.c_str(),
                        part.clock == Clock::Process ? ", process CPU"
                        : part.clock == Clock::Start
                            ? ", CPU and faults of the whole process from its start"
                            : "");
            printSide("ours", mine);
            for (const std::string& key : part.references) {
                const Rounds& other = theirFigures[key];
                if (other.empty())
                    continue;
                printSide(isFloor(key) || commandOf(key) ? key : referenceName + " " + key, other);
                // A whole run's faults are weighed against its time; a call's, counted.
                const std::string note =
                    part.clock == Clock::Start || commandOf(key)
                        ? wholeRunClaimNote(mine.best(), mine.bestFaults(), other.best(),
                                            other.bestFaults())
                        : claimNote(mine.bestFaults(), other.bestFaults());
                std::printf("      ratio best %.3f, median %.3f%s\n", mine.best() / other.best(),
                            mine.median() / other.median(), note.c_str());
            }
        }
        std::fflush(stdout);
    }

    std::string name;
    std::string referenceName;
    std::string script;
    std::function<void(std::ofstream&)> writeData;
    QProcessEnvironment env;
    std::vector<Part> parts;
    // Labelled by their keys.
    std::vector<Part> floors;
    std::vector<std::pair<std::string, std::function<Command()>>> commands;
    std::map<std::string, Rounds> ourFigures;
    std::map<std::string, Rounds> theirFigures;
};

// main() of a benchmark that prints its reference after the measurements.
// Run with OurSideOption, the program is one of a contest's processes of our side: it runs
// no benchmark, and reference() times that contest's parts.
inline int main(int argc, char** argv, const std::function<void()>& reference)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind(OurSideOption, 0) == 0) {
            ourSideOf() = argument.substr(OurSideOption.size());
            reference();
            return 0;
        }
    }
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

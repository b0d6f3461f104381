#pragma once

// Benchmarks print what they are measured against in the same run: a Python script
// (numpy/scipy, only usable through /usr/bin/python3) times the same work on the same
// data, which the benchmark writes to a temporary file.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace PythonReference {

// Writes the data, runs the script with the data file's path as its argument and
// removes both files again.
inline void run(const std::string& name, const char* script,
                const std::function<void(std::ofstream&)>& writeData)
{
    namespace fs = std::filesystem;
    const std::string stem = "tarvex_" + name + "_" + std::to_string(::getpid());
    const fs::path dataPath = fs::temp_directory_path() / (stem + ".bin");
    const fs::path scriptPath = fs::temp_directory_path() / (stem + ".py");
    {
        std::ofstream data(dataPath, std::ios::binary);
        writeData(data);
        std::ofstream(scriptPath) << script;
    }
    std::fflush(stdout);
    const QStringList arguments{QString::fromStdString(scriptPath.string()),
                                QString::fromStdString(dataPath.string())};
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), arguments) != 0)
        std::printf("Reference: the script could not be run through /usr/bin/python3\n");
    fs::remove(dataPath);
    fs::remove(scriptPath);
}

// main() of a benchmark that prints its reference after the measurements.
inline int main(int argc, char** argv, const std::function<void()>& reference)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    reference();
    benchmark::Shutdown();
    return 0;
}

}

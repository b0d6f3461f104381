#pragma once

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class QJSEngine;

// Interrupts script evaluations that run past their time limit. One watcher thread
// serves every engine; an engine is only touched while it is armed, so it may be
// deleted right after its watch ends. Arming wakes the watcher only when the new
// deadline comes before the one it sleeps towards, so quick evaluations in a row cost
// no thread wake-up each.
class ScriptWatchdog
{
public:
    static ScriptWatchdog& Instance();

    // Starts watching; the engine is interrupted unless disarm comes within limitMs.
    quint64 arm(QJSEngine* engine, int limitMs);
    // Ends the watch; true when the engine was interrupted meanwhile.
    bool disarm(quint64 token);

private:
    ScriptWatchdog();
    void run();

    struct Watch
    {
        quint64 token;
        QJSEngine* engine;
        std::chrono::steady_clock::time_point deadline;
        bool fired;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Watch> watches;
    quint64 nextToken = 1;
    // When the watcher wakes next by itself; the latest time when it waits for arming.
    std::chrono::steady_clock::time_point wakeAt = std::chrono::steady_clock::time_point::max();
};

// Arms the watchdog for the lifetime of the guard.
class ScriptWatch
{
public:
    ScriptWatch(QJSEngine* engine, int limitMs);
    ~ScriptWatch();
    ScriptWatch(const ScriptWatch&) = delete;
    ScriptWatch& operator=(const ScriptWatch&) = delete;

    // Ends the watch early; true when the evaluation was interrupted.
    bool finish();

private:
    quint64 token = 0;
    bool fired = false;
};

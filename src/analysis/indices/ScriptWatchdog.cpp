/*
 * Interrupts script engines that overrun their time limit, using one background thread that sleeps
 * until the nearest deadline. A ScriptWatch arms a watch on construction and disarms it in finish
 * or its destructor. The watch list and wake time are shared by callers and thread, and are
 * touched only under the mutex.
 */
#include "analysis/indices/ScriptWatchdog.h"

#include <QJSEngine>

#include <algorithm>

ScriptWatchdog& ScriptWatchdog::Instance()
{
    // Never destroyed: its thread may still wait when static objects are torn down.
    static ScriptWatchdog* instance = new ScriptWatchdog;
    return *instance;
}

ScriptWatchdog::ScriptWatchdog()
{
    std::thread(&ScriptWatchdog::run, this).detach();
}

quint64 ScriptWatchdog::arm(QJSEngine* engine, int limitMs)
{
    std::lock_guard lock(mutex);
    const quint64 token = nextToken++;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    watches.push_back({token, engine, deadline, false});
    // A 250 ms watch armed while the thread sleeps towards a deadline in 100 ms leaves it asleep;
    // run finds the new watch on its next pass.
    if (deadline < wakeAt) {
        wakeAt = deadline;
        wake.notify_one();
    }
    return token;
}

bool ScriptWatchdog::disarm(quint64 token)
{
    std::lock_guard lock(mutex);
    const auto it = std::find_if(watches.begin(), watches.end(),
                                 [token](const Watch& w) { return w.token == token; });
    if (it == watches.end())
        return false;
    const bool fired = it->fired;
    // The wake time stays as it is: the thread may wake for the erased watch, find nothing due and
    // work out a new time.
    watches.erase(it);
    return fired;
}

void ScriptWatchdog::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();
        for (Watch& w : watches) {
            // A fired watch stays listed until disarm reads its outcome; counting its past
            // deadline again would keep the thread from sleeping.
            if (w.fired)
                continue;
            if (w.deadline <= now) {
                // Thread-safe by contract; the engine stops at its next check point.
                w.engine->setInterrupted(true);
                w.fired = true;
            } else {
                next = std::min(next, w.deadline);
            }
        }
        // Set before the wait releases the mutex, so arm compares against the time really slept
        // towards.
        wakeAt = next;
        if (next == std::chrono::steady_clock::time_point::max())
            wake.wait(lock);
        else
            wake.wait_until(lock, next);
    }
}

ScriptWatch::ScriptWatch(QJSEngine* engine, int limitMs)
    : token(ScriptWatchdog::Instance().arm(engine, limitMs))
{
}

ScriptWatch::~ScriptWatch()
{
    finish();
}

bool ScriptWatch::finish()
{
    if (token != 0) {
        // Tokens start at 1, so 0 marks an ended watch: the destructor after an explicit finish
        // does nothing, and a repeated finish returns the stored result.
        fired = ScriptWatchdog::Instance().disarm(token);
        token = 0;
    }
    return fired;
}

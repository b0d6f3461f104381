/*
 * Limits each incoming value to the range, puts it into a sliding window and lets the full window
 * decide the state. Signals from addValue() mark a change of state, while clear() and
 * setIsTriggered() set the state directly and emit in any case. A new threshold is applied to the
 * values already in the window at the next addValue().
 */
#include "core/trigger/EventTriggerHelper.h"

#include <algorithm>

EventTriggerHelper::EventTriggerHelper(double thresholdValue, int size, double minimum,
                                       double maximum, QObject* parent)
    : QObject(parent),
      accumulatorSize(std::max(size, 1)),
      threshold(thresholdValue),
      valueMin(minimum),
      valueMax(maximum)
{
}

bool EventTriggerHelper::addValue(double value)
{
    // Leaves room for one append. After the size drops from 5 to 3, a window of 5 loses three
    // values here and ends at 3.
    while (window.size() >= accumulatorSize)
        window.removeFirst();
    // Minimum first, so with min above max every value becomes the maximum.
    if (value < valueMin)
        value = valueMin;
    if (value > valueMax)
        value = valueMax;
    window.append(value);
    if (window.size() != accumulatorSize)
        return isTriggered;

    const auto above = std::count_if(window.cbegin(), window.cend(),
                                     [this](double v) { return v >= threshold; });
    // A mixed window keeps the state. With threshold 50 and size 3, the values 60, 50, 70 switch
    // on, a following 40 changes nothing, and it takes two more values below 50 to switch off.
    if (above == window.size() && !isTriggered) {
        isTriggered = true;
        emit triggerChanged(true);
        emit triggered();
    } else if (above == 0 && isTriggered) {
        isTriggered = false;
        emit triggerChanged(false);
        emit untriggered();
    }
    return isTriggered;
}

void EventTriggerHelper::clear()
{
    // With the window empty, accumulatorSize new values are needed before addValue() can change
    // the state again.
    window.clear();
    isTriggered = false;
    emit triggerChanged(false);
    emit untriggered();
}

void EventTriggerHelper::setThreshold(double value)
{
    threshold = value;
}

void EventTriggerHelper::setValueMin(double value)
{
    // Applies to values added from now on; those in the window stay as they were stored.
    valueMin = value;
}

void EventTriggerHelper::setValueMax(double value)
{
    valueMax = value;
}

void EventTriggerHelper::setAccumulatorSize(int size)
{
    accumulatorSize = std::max(size, 1);
}

void EventTriggerHelper::setIsTriggered(bool activated)
{
    // The window is kept, so the next addValue() that sees a full window of the opposite kind
    // switches the state back.
    isTriggered = activated;
    emit triggerChanged(activated);
    if (activated)
        emit triggered();
    else
        emit untriggered();
}

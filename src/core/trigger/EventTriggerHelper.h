#pragma once

#include <QList>
#include <QObject>

// Turns a stream of numbers into an on/off event with hysteresis: on when every
// value of a full window is at or above the threshold, off when every value is
// below it. Driven through slots and signals only, so the meta-object system can
// construct and run it.
class EventTriggerHelper : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit EventTriggerHelper(double threshold = 50.0, int accumulatorSize = 3,
                                            double valueMin = 0.0, double valueMax = 100.0,
                                            QObject* parent = nullptr);

    // The window, oldest first.
    QList<double> values() const { return window; }

public slots:
    bool addValue(double value);
    // Emits the off signals even when the state was already off.
    void clear();
    void setThreshold(double threshold);
    void setValueMin(double valueMin);
    void setValueMax(double valueMax);
    // At least 1; a longer window is shortened by the next addValue().
    void setAccumulatorSize(int size);
    // Emits even when the state does not change.
    void setIsTriggered(bool activated);

signals:
    void triggered();
    void untriggered();
    void triggerChanged(bool triggered);

private:
    QList<double> window;
    int accumulatorSize = 3;
    double threshold = 50.0;
    double valueMin = 0.0;
    double valueMax = 100.0;
    bool isTriggered = false;
};

#pragma once

#include <QList>
#include <QObject>

#include "analysis/pulse/PulseRangeSample.h"

class QTimer;

// Collects RR intervals (ms) and gives the pulse range they imply. Callers pull the
// range with currentRange; nothing is computed in the background.
class PulseRangeCalculator : public QObject
{
    Q_OBJECT
public:
    explicit PulseRangeCalculator(QObject* parent = nullptr);
    ~PulseRangeCalculator() override;

    void addValue(float rrMs);
    // The time stays null; whoever stores the sample stamps it.
    PulseRangeSample currentRange() const;
    void clear();

signals:
    void pulseRangeCalculated(int min, int max);

private:
    QList<float> values;
    QList<PulseRangeSample> samples;
    QTimer* timer = nullptr;
};

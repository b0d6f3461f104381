#pragma once

#include "signal/filters/AbstractFilter.h"

#include <memory>
#include <vector>

// General recursive filter: one direct-form I filter from coefficient lists, or a
// cascade of second-order sections {b0, b1, b2, a0, a1, a2} followed by a gain.
class IIRFilter final : public AbstractFilter
{
    Q_OBJECT
public:
    // Takes over both lists (they are left empty) and normalises them by a0.
    IIRFilter(QList<float>* b, QList<float>* a, QObject* parent = nullptr);
    // Each inner list holds b in its first half and a in its second; the list is only read.
    IIRFilter(QList<QList<float>>* sections, float gain, QObject* parent = nullptr);
    ~IIRFilter() override;

    void Reset() override;

protected:
    float InternalProcess(float x) override;

private:
    float directForm(float x);

    QList<float> a;
    QList<float> b;
    float gain = 1;
    std::vector<std::unique_ptr<IIRFilter>> sections;
    QList<float> inputHistory;
    QList<float> outputHistory;
};

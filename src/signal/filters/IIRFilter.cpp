/*
 * Runs either one direct-form filter or a chain of child filters, each built from one inner
 * coefficient list. Input passes through the children in order and the gain is applied once at the
 * end; without children, directForm works on this object's own lists and histories.
 */
#include "signal/filters/IIRFilter.h"

IIRFilter::IIRFilter(QList<float>* bList, QList<float>* aList, QObject* parent)
    : AbstractFilter(IIR, QStringLiteral("IIRFilter"), parent)
{
    if (bList)
        b.swap(*bList);
    if (aList)
        a.swap(*aList);
    // A missing or zero a0 cannot normalise; such lists are taken as they are.
    const float a0 = a.isEmpty() ? 1.0f : a.first();
    if (a0 != 0.0f && a0 != 1.0f) {
        for (float& v : b)
            v /= a0;
        // a0 is a copy, so turning the first element into 1 does not change the divisor of the
        // rest.
        for (float& v : a)
            v /= a0;
    }
    inputHistory.fill(0.0f, b.size());
    outputHistory.fill(0.0f, a.size());
}

IIRFilter::IIRFilter(QList<QList<float>>* sectionList, float gain, QObject* parent)
    : AbstractFilter(IIR, QStringLiteral("IIRFilter"), parent), gain(gain)
{
    if (!sectionList)
        return;
    sections.reserve(sectionList->size());
    for (const QList<float>& section : std::as_const(*sectionList)) {
        // Six values split into b from 0 to 2 and a from 3 to 5; with an odd count the last value
        // is ignored.
        const qsizetype half = section.size() / 2;
        QList<float> sb = section.mid(0, half);
        QList<float> sa = section.mid(half, half);
        sections.push_back(std::make_unique<IIRFilter>(&sb, &sa));
    }
}

IIRFilter::~IIRFilter() = default;

float IIRFilter::InternalProcess(float x)
{
    if (!sections.empty()) {
        for (const auto& section : sections)
            x = section->InternalProcess(x);
        return x * gain;
    }
    // Without feed-forward terms the filter has nothing to shape: it passes the input.
    if (b.isEmpty())
        return x * gain;
    return directForm(x);
}

float IIRFilter::directForm(float x)
{
    const float* bc = b.constData();
    const float* ac = a.constData();
    float* xh = inputHistory.data();
    float* yh = outputHistory.data();
    const qsizetype nb = b.size();
    const qsizetype na = a.size();

    float acc = bc[0] * x;
    // Runs downwards so that each entry is moved before it is overwritten; xh[1] then holds the
    // previous input.
    for (qsizetype k = nb - 1; k >= 1; --k) {
        xh[k] = xh[k - 1];
        acc += bc[k] * xh[k];
    }
    xh[0] = x;
    for (qsizetype k = na - 1; k >= 1; --k) {
        yh[k] = yh[k - 1];
        acc -= ac[k] * yh[k];
    }
    // The output is stored for the next call, but an empty a has no slot for it.
    if (na > 0)
        yh[0] = acc;
    return acc;
}

void IIRFilter::Reset()
{
    inputHistory.fill(0.0f);
    outputHistory.fill(0.0f);
    for (const auto& section : sections)
        section->Reset();
}

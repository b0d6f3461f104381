/*
 * Feeds buffers of different layouts through the virtual InternalProcess, one sample at a time and
 * in stream order, because a filter's memory depends on that order. Each result is stored after
 * its input has been read, which is what allows filtering in place.
 */
#include "signal/filters/AbstractFilter.h"

#include <algorithm>

AbstractFilter::AbstractFilter(ImpulseResponseEnum kind, QString name, QObject* parent)
    : QObject(parent), kind(kind), name(std::move(name))
{
}

void AbstractFilter::Process(float* in, float* out, int count)
{
    if (!in || !out)
        return;
    for (int i = 0; i < count; ++i)
        out[i] = InternalProcess(in[i]);
}

void AbstractFilter::Process(float* data, int count)
{
    if (!data)
        return;
    for (int i = 0; i < count; ++i)
        data[i] = InternalProcess(data[i]);
}

void AbstractFilter::Process(float* data, int count, int step)
{
    // A step below 1 would revisit or run before the first sample.
    if (!data || step < 1)
        return;
    // count is the number of samples of one channel, not of the block. With count 3 and step 4 the
    // positions are 0, 4 and 8; the caller picks the channel by offsetting data.
    for (qsizetype i = 0, at = 0; i < count; ++i, at += step)
        data[at] = InternalProcess(data[at]);
}

void AbstractFilter::Process(QList<float>* in, QList<float>* out, int count)
{
    if (!in || !out)
        return;
    const qsizetype n = count < 0 ? in->size() : std::min<qsizetype>(count, in->size());
    if (n == 0)
        return;
    if (out->size() < n)
        out->resize(n);
    // data() may detach a shared list and move its buffer, so when both lists are the same the
    // source pointer must come from data() too.
    const float* src = in == out ? out->data() : in->constData();
    float* dst = out->data();
    for (qsizetype i = 0; i < n; ++i)
        dst[i] = InternalProcess(src[i]);
}

void AbstractFilter::Process(QList<float>* data, int count)
{
    if (data)
        Process(*data, count);
}

void AbstractFilter::Process(QList<float>& data, int count)
{
    const qsizetype n = count < 0 ? data.size() : std::min<qsizetype>(count, data.size());
    if (n == 0)
        return;
    float* values = data.data();
    for (qsizetype i = 0; i < n; ++i)
        values[i] = InternalProcess(values[i]);
}

QList<float> AbstractFilter::Process(const QList<float>& in)
{
    QList<float> out(in.size());
    float* dst = out.data();
    const float* src = in.constData();
    for (qsizetype i = 0; i < in.size(); ++i)
        dst[i] = InternalProcess(src[i]);
    return out;
}

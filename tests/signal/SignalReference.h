#pragma once

// Reference values made by data/make_signal_reference.py (scipy/numpy), and small
// measuring helpers shared by the signal tests.

#include "signal/filters/AbstractFilter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <cmath>
#include <complex>
#include <numbers>

namespace SignalReference {

inline QJsonObject load()
{
    static const QJsonObject root = [] {
        QFile file(QStringLiteral(TARVEX_TEST_SOURCE_DIR "/data/signal_reference.json"));
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return root;
}

template <typename T>
QList<T> numbers(const QJsonValue& value)
{
    QList<T> out;
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    for (const QJsonValue& v : array)
        out.append(T(v.toDouble()));
    return out;
}

inline QList<float> floats(const QJsonValue& value)
{
    return numbers<float>(value);
}

inline QList<double> doubles(const QJsonValue& value)
{
    return numbers<double>(value);
}

// Gain of a filter at f Hz: a sine is run until the filter has settled, then the
// amplitude of the output's component at f is read over a whole number of periods.
inline double measureGain(AbstractFilter& filter, double fs, double f, double settleSeconds = 20)
{
    filter.Reset();
    if (f == 0.0) {
        float y = 0;
        for (int n = 0; n < int(fs * settleSeconds); ++n)
            y = filter.Process(1.0f);
        return std::abs(y);
    }
    const double w = 2.0 * std::numbers::pi * f / fs;
    const int settle = int(fs * settleSeconds);
    const int periods = std::max(20, int(std::ceil(f * 2.0)));
    const int measured = int(std::lround(periods * fs / f));
    std::complex<double> acc;
    for (int n = 0; n < settle + measured; ++n) {
        const float y = filter.Process(float(std::sin(w * n)));
        if (n >= settle)
            acc += double(y) * std::polar(1.0, -w * n);
    }
    return 2.0 * std::abs(acc) / measured;
}

}

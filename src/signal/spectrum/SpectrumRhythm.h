#pragma once

#include <QString>

#include <utility>

// One rhythm band of a spectrum analyzer: its name and its limits in hertz.
struct SpectrumRhythm
{
    SpectrumRhythm() = default;
    SpectrumRhythm(QString name, float from, float to)
        : name(std::move(name)), from(from), to(to)
    {
    }

    bool operator==(const SpectrumRhythm& other) const = default;

    QString name;
    float from = 0;
    float to = 0;
};

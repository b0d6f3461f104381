#pragma once

#include <QColor>
#include <QString>

// One EEG rhythm band: its key, Greek symbol, colour and limits in hertz.
struct RhythmRef
{
    RhythmRef() = default;
    RhythmRef(const QString& name, const QString& symbol, float from, float to,
              const QString& colorName)
        : name(name), symbol(symbol), colorName(colorName), color(colorName), from(from), to(to)
    {
    }

    bool operator==(const RhythmRef& other) const = default;

    QString name;
    QString symbol;
    QString colorName;
    QColor color;
    float from = 0;
    float to = 0;
};

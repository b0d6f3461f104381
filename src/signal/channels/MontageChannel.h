#pragma once

#include <QString>

// One derived channel of a display or processing montage: device channel g1 against
// reference channel g2 (-1 for none), with filters, scale and offset. Its value is
// (x[g1] - x[g2]) x scale + offset, or x[g1] x scale + offset without a reference.
struct MontageChannel
{
    MontageChannel() = default;
    MontageChannel(QString name, int g1, int g2, double lowPass, double highPass,
                   double bandStop, double scale, double visualScale, double offset)
        : g1(g1), g2(g2), lp(lowPass), hp(highPass), bs(bandStop), scale(scale),
          visualScale(visualScale), offset(offset), name(std::move(name))
    {
    }

    bool operator==(const MontageChannel&) const = default;

    int g1 = -1;
    int g2 = -1;
    double lp = 0;
    int lpOrder = 4;
    double hp = 0;
    int hpOrder = 4;
    double bs = 0;
    double bs2 = 0;
    double scale = 1;
    double visualScale = 1;
    double offset = 0;
    QString name;
    QString color;
    int filterType = 1;
};

#pragma once

#include <QMap>
#include <QString>

// One signal of a file written from a channel list.
struct ChannelDim
{
    QString label;
    double physicalMinimum = -2000;
    double physicalMaximum = 2000;
    QString unit = QStringLiteral("uV");
    // Filter label to frequency in Hz, written into the prefilter field in key order.
    QMap<QString, float> prefilter;
};

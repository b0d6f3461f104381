/*
 * Hands the file path to NTSettings with the XML format and turns millisecond spans into seconds.
 */
#include "tracking/files/QuendorExperiment.h"

QuendorExperiment::QuendorExperiment(QString filePath, QObject* parent)
    : NTSettings(std::move(filePath), true, parent, XML)
{
}

qlonglong QuendorExperiment::durationSeconds(qlonglong startMs, qlonglong endMs)
{
    // 1999 ms give 1.
    return (endMs - startMs) / 1000;
}

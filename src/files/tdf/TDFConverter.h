#pragma once

#include <QObject>
#include <QString>

// Turns an EDF or BDF recording into a ".tdf" text data file.
class TDFConverter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // An empty tdfPath puts the file beside the recording: rec.edf gives rec.tdf, any other
    // name gets ".tdf" appended (rec.bdf.tdf), as does a target that is the recording
    // itself. Whole seconds are written; the ticks past the end hold 0. False for a missing
    // or unreadable recording, one that cannot be walked in seconds, or a target that
    // cannot be written completely (an incomplete target is removed).
    static bool convert(QString edfPath, QString tdfPath = QString());

    static const QString CacheKey;
};

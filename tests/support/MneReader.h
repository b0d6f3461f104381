#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// An EDF+ file as MNE, an independent reader, sees it.
struct MneRecording
{
    QStringList channels;
    double samplingRate = 0;
    // Per channel, in microvolts as stored (recordings hold the negated signal).
    QList<QList<double>> microvolts;
    // Onset in seconds and text: those of the file, then those of the annotation file its
    // header names (read as MNE reads an annotation file).
    QList<QPair<double, QString>> annotations;
    // Those of the file alone, as MNE gives them for the recording.
    QList<QPair<double, QString>> ownAnnotations;

    // Where the stored samples, negated back, first differ from `expected` by more
    // than the tolerance ("channel/sample"); empty when all of them match.
    QString firstDifference(const QList<QList<float>>& expected, double tolerance) const;
};

namespace MneReader {

// False with a reason when python or MNE is missing or the file does not read.
bool read(const QString& path, MneRecording& recording, QString& reason);
// Several files in one run of python, in the order given.
bool readAll(const QStringList& paths, QList<MneRecording>& recordings, QString& reason);

} // namespace MneReader

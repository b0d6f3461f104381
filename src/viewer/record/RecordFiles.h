#pragma once

#include <QString>
#include <QStringList>

// What the record viewer makes of file names: which files are media, the companion
// file of a device recording and the title of a line of an experiment's record list.
class RecordFiles
{
public:
    // Suffixes without dot, lower case; compared without regard to case.
    static const QStringList& VideoSuffixes();
    static const QStringList& ImageSuffixes();
    static bool isVideo(const QString& path);
    static bool isImage(const QString& path);

    // The accelerometer and gyroscope file recorded beside a device's ".edf" (its
    // "-acc.bdf", else its "-acc.edf"); empty when there is none or the path is no
    // device recording.
    static QString sideFile(const QString& path);

    // The ".zmd" rhythm table recorded beside a signal file: its ".edf" or ".bdf" suffix
    // (any case) replaced; empty for any other file, so a table is never the file itself.
    static QString rhythmTable(const QString& path);

    // The title of a record list line "file|title...": the title a person gave the source,
    // else the file part with ".edf" taken out, so "Device1.edf|Rest" reads "Rest" and
    // "Device1.edf" reads "Device1".
    static QString entryTitle(const QString& line);
};

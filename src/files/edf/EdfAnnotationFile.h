#pragma once

#include <QString>

// The annotation file beside a recording: the file of annotation signals only that holds the
// marks the recording's data records had no room for ("A.edf" has "A-annotations.edf"),
// read with the recording. A recording that is renamed, copied or removed takes it along.
class EdfAnnotationFile
{
public:
    EdfAnnotationFile() = delete;

    static QString PathFor(const QString& recording);
    // Whether a name's ending after a recording's own name (its stem) may be that recording's
    // annotation file ("-annotations.edf", "-annotations.bdf"): what a peer sends as a
    // recording's companion is taken only with such an ending.
    static bool IsCompanionSuffix(const QString& suffix);
    // Renames the recording and its annotation file; an annotation file at the new name that
    // the recording does not bring goes, so nothing of another recording joins it. False when
    // the recording could not be renamed (then nothing changed); an annotation file that
    // cannot follow it stays where it was, said on the console.
    static bool Rename(const QString& from, const QString& to);
    // Removes the recording and its annotation file; false when either stays.
    static bool Remove(const QString& recording);
};

#pragma once

#include <QString>

// The annotation file beside a recording: the file of annotation signals only that holds the
// marks the recording's data records had no room for ("A.edf" has "A-annotations.edf"). It
// is the recording's only when the recording's header names it; a file of that name that
// the recording does not name, or one with samples, is a file of its own. A recording that
// is renamed, copied or removed takes its annotation file along.
class EdfAnnotationFile
{
public:
    EdfAnnotationFile() = delete;

    // The annotation file the recording names; empty when it names none (or is no EDF+ or
    // BDF+ file). Reads the first 256 bytes of the recording only.
    static QString PathFor(const QString& recording);
    // The name the recording's annotation file has or would have ("A-annotations.edf"),
    // whether or not the recording names one.
    static QString NameFor(const QString& recording);
    // The annotation file the recording names when it is there and holds annotations only:
    // the file that goes with the recording. Empty otherwise.
    static QString CompanionOf(const QString& recording);
    // Whether the file is an EDF+ or BDF+ file of annotation signals only (no samples).
    static bool HoldsAnnotationsOnly(const QString& path);
    // Whether a name's ending after a recording's own name (its stem) may be that recording's
    // annotation file ("-annotations.edf", "-annotations.bdf"): what a peer sends as a
    // recording's companion is taken only with such an ending.
    static bool IsCompanionSuffix(const QString& suffix);
    // Renames the recording and its annotation file together, never over a file that is
    // there. False, with nothing changed, when either target is taken or a rename failed
    // (a failure to put things back is said on the console).
    static bool Rename(const QString& from, const QString& to);
    // Removes the recording and its annotation file (no other file of that name); false
    // when either stays.
    static bool Remove(const QString& recording);
};

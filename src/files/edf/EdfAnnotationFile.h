#pragma once

#include <QCoreApplication>
#include <QString>

struct edf_hdr_struct;

// The annotation file beside a recording: the file of annotation signals only that holds the
// marks the recording's data records had no room for ("A.edf" has "A-annotations.edf"). It
// is the recording's when the recording's header names it, or when its own header says it
// is a recording's annotation file and it has the recording's kind and start to the part
// of a second (a tool that makes the recording anonymous may rewrite the recording's header,
// and with it the name, but not this file's). Recordings of earlier versions
// wrote that file without naming it; such a file is the recording's too when it proves to
// be: annotation signals only, the recording's own start, patient and recording fields, as
// that writer copied them, and marks within the recording's time. Any other file of that
// name, and one with samples, is a file of its own. A recording that is renamed, copied or
// removed takes its annotation file along.
class EdfAnnotationFile
{
    Q_DECLARE_TR_FUNCTIONS(EdfAnnotationFile)

public:
    EdfAnnotationFile() = delete;

    // The annotation file the recording names; empty when it names none (or is no EDF+ or
    // BDF+ file). Reads the first 256 bytes of the recording only.
    static QString PathFor(const QString& recording);
    // The name the recording's annotation file has or would have ("A-annotations.edf"),
    // whether or not the recording names one.
    static QString NameFor(const QString& recording);
    // The file that goes with the recording: the annotation file it names when that is there,
    // holds annotations only and is the recording's (see NamedMismatch), or, when it names none, the file of that name an earlier
    // version left beside it unnamed (see UnnamedMismatch). Empty otherwise.
    static QString CompanionOf(const QString& recording);
    // Why an annotation file the recording names is not the one its writer made: another
    // kind of file, or another start (to the part of a second) than the recording's. Only
    // what outside tools keep is compared: one that makes a recording anonymous rewrites its
    // patient field, not its start. Empty when it is the recording's.
    static QString NamedMismatch(const edf_hdr_struct& recording, const edf_hdr_struct& file);
    // Why an annotation file the recording does not name is not the one an earlier version
    // wrote beside it; empty when it is. Both are open for reading, the file with all its
    // annotations; the text is for the user.
    static QString UnnamedMismatch(const edf_hdr_struct& recording, int fileHandle,
                                   const edf_hdr_struct& file);
    // The file of the recording's unfiltered samples that the program wrote beside it (its
    // name with ".bdf" in place of its suffix), when the recording, an EDF+ file, names it or
    // that file says itself it is such a file, and that file is a BDF+ file that starts within
    // a data record of the recording, to the part of a second; empty otherwise: a file of
    // that name that neither says so is a user's recording of its own.
    static QString RawFileOf(const QString& recording);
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

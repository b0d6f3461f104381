#pragma once

#include <QString>
#include <QtGlobal>

// What an EDF or BDF file's header says of the file as it lies on disk, read by the
// header check every reader of the program uses; no data record is read. For those
// who only need to know whether a recording is finished and whole, such as the copies
// network sync takes.
struct EdfFileShape
{
    // The file begins as an EDF or BDF header does, a header not yet whole included.
    bool begun = false;
    // The header is whole and passed the check.
    bool readable = false;
    // Its writer has not closed it: the header still counts -1 data records, or it is
    // not yet whole.
    bool unfinished = false;
    // The data records the header declares (-1 while unfinished; 0 when unread).
    qint64 declaredRecords = 0;
    // The data records wholly in the file; -1 when the header does not tell their size.
    qint64 completeRecords = -1;

    // Fewer data records than its header declares: a copy cut short, a disk that filled.
    bool isCutShort() const
    {
        return !unfinished && declaredRecords > 0 && completeRecords >= 0
               && completeRecords < declaredRecords;
    }
    // The bytes the header's own fields add up to (header and declared data records),
    // read field by field whether or not the check accepts the header; -1 when the
    // fields needed are not there or say nothing of a finished file.
    qint64 declaredBytes = -1;
    // The file's size.
    qint64 fileBytes = -1;

    // A finished recording with every record its header declares.
    bool isWhole() const { return readable && !unfinished && !isCutShort(); }
    // Its header, read field by field, declares more than the file holds.
    bool saysItIsCut() const
    {
        return isCutShort() || (declaredBytes > 0 && fileBytes >= 0 && fileBytes < declaredBytes);
    }

    static EdfFileShape Of(const QString& path);
};

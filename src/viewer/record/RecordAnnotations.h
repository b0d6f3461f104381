#pragma once

#include <QMap>
#include <QString>

// The annotations of a record as the viewer shows them, by time in ms from the start of
// the recording. Texts beginning with "Sync" are synchronisation marks written for other
// programs: they are never drawn or listed.
class RecordAnnotations
{
public:
    static bool isSyncMark(const QString& text);
    static QMap<qint64, QString> withoutSyncMarks(const QMap<qint64, QString>& annotations);
    // Of a chain of annotations each at most gapMs after the one before, only the last
    // stays, so that a burst of marks gives one navigator row.
    static QMap<qint64, QString> glued(const QMap<qint64, QString>& annotations,
                                       qint64 gapMs = 100);
};

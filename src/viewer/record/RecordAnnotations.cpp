/*
 * Filters time-keyed annotation maps; each filter builds a new map and leaves its argument
 * unchanged.
 */
#include "viewer/record/RecordAnnotations.h"

bool RecordAnnotations::isSyncMark(const QString& text)
{
    return text.startsWith(QLatin1String("Sync"), Qt::CaseSensitive);
}

QMap<qint64, QString> RecordAnnotations::withoutSyncMarks(
    const QMap<qint64, QString>& annotations)
{
    QMap<qint64, QString> kept;
    for (auto it = annotations.cbegin(); it != annotations.cend(); ++it) {
        if (!isSyncMark(it.value()))
            kept.insert(it.key(), it.value());
    }
    return kept;
}

QMap<qint64, QString> RecordAnnotations::glued(const QMap<qint64, QString>& annotations,
                                               qint64 gapMs)
{
    QMap<qint64, QString> kept;
    for (auto it = annotations.cbegin(); it != annotations.cend(); ++it) {
        // Each entry is measured against its direct successor, not the start of its chain: with a
        // gap of 100, times 0, 80, 160 and 300 leave 160 and 300.
        const auto next = std::next(it);
        if (next != annotations.cend() && next.key() - it.key() <= gapMs)
            continue;
        kept.insert(it.key(), it.value());
    }
    return kept;
}

#pragma once

#include <QHash>
#include <QString>

class QFileInfo;

// The hashes of the files as the last rebuilds read them, so that a rebuild hashes again
// only the files whose size or times changed since. Used by the sync worker alone.
class SyncHashCache
{
public:
    // What a file's metadata says of its content: any write changes one of them.
    struct Stamp
    {
        qint64 size = -1;
        qint64 modifiedMs = 0;
        qint64 changedMs = 0;

        static Stamp Of(const QFileInfo& info);
        bool operator==(const Stamp& other) const
        {
            return size == other.size && modifiedMs == other.modifiedMs
                   && changedMs == other.changedMs;
        }
    };

    // A rebuild begins; a full one hashes every file again.
    void begin(bool full);
    // The hash kept for the file while its stamp is as it was; empty otherwise.
    QString hashOf(const QString& path, const Stamp& stamp);
    void keep(const QString& path, const Stamp& stamp, const QString& hash);
    // Forgets the files the rebuild did not meet.
    void end();

private:
    struct Kept
    {
        Stamp stamp;
        QString hash;
        quint64 rebuild = 0;
    };
    QHash<QString, Kept> files;
    quint64 rebuild = 0;
};

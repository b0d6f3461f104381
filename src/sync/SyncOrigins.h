#pragma once

#include <QMap>
#include <QString>

// Where each file pulled below a project's "Shared" folder came from: the
// computer it was first recorded on, by project and by its path inside the
// project folder ("Shared/..."). Kept in a small JSON file of its own, so a
// newer version can replace a copy only when it comes from that computer, and
// a copy is never offered back to it. Used by the sync worker alone.
class SyncOrigins
{
public:
    explicit SyncOrigins(QString fileName);

    // Reads the file; a missing or unreadable one gives no origins.
    void load();
    // Writes the file when something changed since the last save.
    bool save();

    // Empty when not known.
    QString origin(const QString& project, const QString& path) const;
    QMap<QString, QString> project(const QString& project) const { return origins.value(project); }
    void set(const QString& project, const QString& path, const QString& origin);
    // Forgets the files of a project that are no longer in its folder.
    void forgetMissing(const QString& project, const QString& folder);
    bool isDirty() const { return dirty; }

private:
    QString fileName;
    // Project -> path -> origin.
    QMap<QString, QMap<QString, QString>> origins;
    bool dirty = false;
};

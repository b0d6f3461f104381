/*
 * Keeps a two-level map in memory and mirrors it to one JSON file, an object of projects that each
 * hold path-to-origin strings. Loading replaces the whole map, so it belongs before any change
 * that must last. Changes touch memory and set a shared dirty flag; they reach the disk when save
 * is called.
 */
#include "sync/SyncOrigins.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {
// Far more than the records of any lab; a larger file is no file of ours.
constexpr qint64 MaxFileBytes = qint64(64) << 20;
}

SyncOrigins::SyncOrigins(QString file) : fileName(std::move(file)) {}

void SyncOrigins::load()
{
    origins.clear();
    dirty = false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFileBytes)
        return;
    const QJsonObject projects = QJsonDocument::fromJson(file.readAll()).object();
    for (auto project = projects.begin(); project != projects.end(); ++project) {
        const QJsonObject paths = project.value().toObject();
        // Taken by reference, so the inserts below fill the stored map; a project whose value is
        // no object still gets an empty entry.
        QMap<QString, QString>& list = origins[project.key()];
        for (auto path = paths.begin(); path != paths.end(); ++path) {
            if (path.value().isString())
                list.insert(path.key(), path.value().toString());
        }
    }
}

bool SyncOrigins::save()
{
    if (!dirty)
        return true;
    QJsonObject projects;
    for (auto project = origins.cbegin(); project != origins.cend(); ++project) {
        QJsonObject paths;
        for (auto path = project.value().cbegin(); path != project.value().cend(); ++path)
            paths.insert(path.key(), path.value());
        projects.insert(project.key(), paths);
    }
    // The data goes to a temporary file that replaces the old one at commit, so a failed write
    // leaves the earlier records. The flag then stays set and the next save tries again.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QJsonDocument(projects).toJson(QJsonDocument::Compact)) < 0
        || !file.commit()) {
        qWarning() << "Network sync: cannot write" << fileName << file.errorString();
        return false;
    }
    dirty = false;
    return true;
}

QString SyncOrigins::origin(const QString& project, const QString& path) const
{
    const auto list = origins.constFind(project);
    return list == origins.cend() ? QString() : list.value().value(path);
}

void SyncOrigins::set(const QString& project, const QString& path, const QString& origin)
{
    QMap<QString, QString>& list = origins[project];
    const auto it = list.constFind(path);
    if (it != list.cend() && it.value() == origin)
        return;
    list.insert(path, origin);
    dirty = true;
}

void SyncOrigins::forgetMissing(const QString& project, const QString& folder)
{
    const auto list = origins.find(project);
    if (list == origins.end())
        return;
    for (auto it = list.value().begin(); it != list.value().end();) {
        // Joined without a separator, so the folder must end in one: "/data/P/" with
        // "Shared/a.txt" gives "/data/P/Shared/a.txt".
        if (QFileInfo::exists(folder + it.key())) {
            ++it;
        } else {
            it = list.value().erase(it);
            dirty = true;
        }
    }
}

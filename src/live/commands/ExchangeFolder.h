#pragma once

#include "core/server/ServerLimits.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The folder through which other programs exchange files with the live page over the
// command server ("files" in the server's file folder, which the server also serves
// as static files). Every name is taken relative to it, with "\" read as "/", and is
// refused when it could lead outside: an absolute path, a drive letter, a ".." segment,
// or a link on the way that points out of the folder. A refused name touches nothing.
// New entries get only names that show as what they are and that every system keeps
// as given, and the folder's files together stay within a quota.
class ExchangeFolder
{
public:
    static inline const QString FolderName = QStringLiteral("files");

    // The exchange folder inside the given server file folder, its files together
    // holding at most `quotaBytes`.
    explicit ExchangeFolder(const QString& serverFolder,
                            qint64 quotaBytes = ServerLimits().maxExchangeFolderBytes);

    // Whether a new file or folder may be called so: no control, format or
    // text-direction character (CR, LF, U+202E, ...) anywhere, and no part of the path
    // ending in a dot or a space.
    static bool isFitName(const QString& name);
    // The bytes of every file below the folder.
    qint64 usedBytes() const;

    // With "/" separators and a trailing "/".
    QString path() const { return root; }

    // The absolute path that a relative name stands for, or empty when the name is
    // refused. An empty name stands for the exchange folder itself.
    QString resolve(const QString& name) const;

    // Creates the folder with its missing parents; true when it exists afterwards. Any
    // name holding ".." is refused here and by removeFile. A refusal of the name or
    // the quota is told in `reason`.
    bool createFolder(const QString& name, QString* reason = nullptr) const;
    // Removes the folder with everything in it; true when it is gone afterwards.
    bool cleanFolder(const QString& name) const;
    // Writes the file whole (its folder made when missing), replacing the old content
    // only once every byte is written, unless the folder would pass its quota.
    bool writeFile(const QString& name, const QByteArray& bytes, QString* reason = nullptr) const;
    bool removeFile(const QString& name) const;
    // The entries below the folder (the exchange folder itself for an empty name), as
    // paths relative to it with "/" separators, in the order of the walk; hidden
    // entries and the content of linked folders are left out. With suffixes, only
    // entries whose lower-cased suffix is one of them ("" for no suffix). False when
    // the folder is refused.
    bool list(const QString& folder, bool recursive, const QStringList* suffixes,
              QStringList& entries) const;

private:
    // The resolved path of a name that must lie strictly inside the folder.
    QString resolveEntry(const QString& name) const;

    QString root;
    qint64 quota;
};

#pragma once

#include "core/server/ServerLimits.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>

// The folder through which other programs exchange files with the live page over the
// command server ("files" in the server's file folder, which the server also serves
// as static files). Every name is taken relative to it, with "\" read as "/", and is
// refused when it could lead outside: an absolute path, a drive letter, a ".." segment,
// or a link on the way that points out of the folder. A refused name touches nothing.
// New entries get only names that show as what they are and that every system keeps
// as given, and the folder's entries together stay within a quota, each file and folder
// taking at least a block of it, so that clients can fill neither the disk nor the
// folder with empty entries.
//
// No request walks the whole folder on the GUI thread: what the entries take is kept as
// the commands change them, measured by a walk on a worker thread when first needed and
// again after a write it refused (the user may have removed files by hand); a folder
// cleaned goes out of sight at once and is removed on a worker thread, as are those a
// run before left when it ended during a removal; a listing is walked on a worker thread
// and stops after a bounded number of entries.
class ExchangeFolder
{
public:
    static inline const QString FolderName = QStringLiteral("files");
    // The least an entry takes of the quota, and the unit its size is rounded up to.
    static constexpr qint64 Block = 4096;
    // A listing looks at no more entries than this, and holds no more bytes of names;
    // a longer one is cut short and says so.
    static constexpr int MaxListedEntries = 10000;
    static constexpr qint64 MaxListedBytes = 256 * 1024;
    // The most bytes a listing's answer takes in JSON: every character of a name escaped
    // at worst into six, and each entry's quotes, comma and indentation.
    static constexpr qint64 MaxListingReplyBytes =
        6 * MaxListedBytes + 16 * MaxListedEntries + 4096;
    // The room a listing takes in the server's budget before it is walked.
    static constexpr qint64 FirstListingReplyBytes = 64 * 1024;

    struct Listing
    {
        QStringList entries;
        // Whether the walk stopped at a bound.
        bool truncated = false;
    };

    // The exchange folder inside the given server file folder, its entries together
    // taking at most `quotaBytes`.
    explicit ExchangeFolder(const QString& serverFolder,
                            qint64 quotaBytes = ServerLimits().maxExchangeFolderBytes);

    // Whether a new file or folder may be called so: no control, format or
    // text-direction character (CR, LF, U+202E, ...) anywhere, and no part of the path
    // ending in a dot or a space.
    static bool isFitName(const QString& name);
    // What an entry of that many bytes takes of the quota: whole blocks, at least one.
    static qint64 cost(qint64 bytes);
    // What the entries below the folder take of the quota, walked now; for a worker
    // thread or a test.
    qint64 usedBytes() const;
    // What they take as the folder keeps count, or -1 before it has measured itself.
    qint64 countedBytes() const;
    // Starts measuring the folder on a worker thread, unless it is being measured; the
    // writes wait for the first measurement.
    void measure() const;
    bool isMeasured() const { return countedBytes() >= 0; }

    // With "/" separators and a trailing "/".
    QString path() const { return root; }

    // The absolute path that a relative name stands for, or empty when the name is
    // refused. An empty name stands for the exchange folder itself.
    QString resolve(const QString& name) const;

    // Creates the folder with its missing parents; true when it exists afterwards. Any
    // name holding ".." is refused here and by removeFile. Every action tells why it
    // failed in `reason`: the name, the quota, a file in the way.
    bool createFolder(const QString& name, QString* reason = nullptr) const;
    // Takes the folder with everything in it out of the exchange folder at once; what
    // it held is removed on a worker thread. True when it is gone afterwards.
    bool cleanFolder(const QString& name, QString* reason = nullptr) const;
    // Writes the file whole (its folder made when missing), replacing the old content
    // only once every byte is written, unless the folder would pass its quota.
    bool writeFile(const QString& name, const QByteArray& bytes, QString* reason = nullptr) const;
    bool removeFile(const QString& name, QString* reason = nullptr) const;
    // The entries below the folder (the exchange folder itself for an empty name), as
    // paths relative to it with "/" separators, in the order of the walk; hidden
    // entries and the content of linked folders are left out. With suffixes, only
    // entries whose lower-cased suffix is one of them ("" for no suffix). `truncated`
    // tells whether the walk stopped at a bound. False when the folder is refused.
    bool list(const QString& folder, bool recursive, const QStringList* suffixes,
              QStringList& entries, bool* truncated = nullptr) const;
    // The same, walked on a worker thread, which then calls `done` there; false, and
    // nothing started, when the folder is refused. Listings wait their turn by `client`
    // (a host): each client's in order, the clients in turn, and no more on the workers at
    // once than they have threads, so that one host's many listings hold up neither
    // another's nor the other work of the workers.
    bool listLater(const QString& folder, bool recursive, std::optional<QStringList> suffixes,
                   const QString& client, std::function<void(const Listing&)> done) const;

private:
    // The resolved path of a name that must lie strictly inside the folder.
    QString resolveEntry(const QString& name) const;
    // Whether `extra` more bytes fit in the quota; otherwise why not, in `reason`.
    bool fits(qint64 extra, QString* reason) const;

    QString root;
    qint64 quota;
};

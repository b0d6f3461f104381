#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Renames several paths as one step: every one of them or none. All moves are
// checked before the first rename, and a rename that fails undoes the earlier ones.
class PathRenamer
{
public:
    using RenameFunction = std::function<bool(const QString& from, const QString& to)>;

    enum Problem {
        NoProblem,
        SourceMissing, // problemPath() is the source
        TargetExists,  // problemPath() is the target, on disk or named twice
        RenameFailed,  // problemPath() is the source whose rename failed
    };

    // The default renames with QFile::rename, which never replaces a file.
    explicit PathRenamer(RenameFunction rename = {});

    // A move onto itself is dropped.
    void add(const QString& from, const QString& to);
    // True when every path was renamed.
    bool run();

    Problem problem() const { return failure; }
    QString problemPath() const { return path; }
    // Sources that stayed under their new names because undoing failed.
    QStringList unrestored() const { return stuck; }

private:
    struct Move
    {
        QString from;
        QString to;
    };

    bool check();

    RenameFunction rename;
    QList<Move> moves;
    Problem failure = NoProblem;
    QString path;
    QStringList stuck;
};

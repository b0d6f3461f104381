/*
 * Collects moves with add and carries them out in run, which checks the whole list, renames in the
 * order given and undoes its work on a failure. The outcome is kept for the caller until the next
 * run.
 */
#include "widgets/filetree/PathRenamer.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSet>

PathRenamer::PathRenamer(RenameFunction function) : rename(std::move(function))
{
    if (!rename)
        rename = [](const QString& from, const QString& to) { return QFile::rename(from, to); };
}

void PathRenamer::add(const QString& from, const QString& to)
{
    if (from != to)
        moves.append({from, to});
}

bool PathRenamer::check()
{
    // All sources are gathered before a target is tested, so a swap of a and b is refused whatever
    // the order of the moves.
    QSet<QString> sources;
    for (const Move& move : std::as_const(moves))
        sources.insert(move.from);
    QSet<QString> targets;
    for (const Move& move : std::as_const(moves)) {
        if (!QFileInfo::exists(move.from)) {
            failure = SourceMissing;
            path = move.from;
            return false;
        }
        // A target that another move frees first would still depend on the order.
        if (targets.contains(move.to) || sources.contains(move.to)
            || QFileInfo::exists(move.to)) {
            failure = TargetExists;
            path = move.to;
            return false;
        }
        targets.insert(move.to);
    }
    return true;
}

bool PathRenamer::run()
{
    // Only the outcome is reset; the moves stay in the list.
    failure = NoProblem;
    path.clear();
    stuck.clear();
    if (!check())
        return false;
    for (qsizetype i = 0; i < moves.size(); ++i) {
        if (rename(moves.at(i).from, moves.at(i).to))
            continue;
        failure = RenameFailed;
        path = moves.at(i).from;
        // Undoes the newest first: if the third move fails, the second goes back, then the first.
        // A failed undo is noted and the others are still tried.
        for (qsizetype j = i - 1; j >= 0; --j) {
            if (!rename(moves.at(j).to, moves.at(j).from)) {
                qWarning() << "Cannot rename back" << moves.at(j).to << "to" << moves.at(j).from;
                stuck.append(moves.at(j).to);
            }
        }
        return false;
    }
    return true;
}

#pragma once

#include <QLoggingCategory>
#include <QString>

// The lines sync writes for its developers, one for each file a pass brings, passes over or
// refuses, are debug messages of this category, off unless QT_LOGGING_RULES turns them on
// ("tarvex.sync.debug=true"): a pass over an archive of 100,000 files would write a line
// for each on every run, and the page already tells the user what became of a peer's files.
// A peer's file this computer could not write is a warning of the category, on by default:
// the page says only that it could not be written, and the system's reason (a full disk, a
// folder without rights) is what a support engineer needs.
Q_DECLARE_LOGGING_CATEGORY(lcSync)

// A failure the user or a support engineer needs to read afterwards: this computer's own
// files that could not be written or removed, a peer's list that failed a pass, two
// computers taken for one. Written to the program's console, with its log file when that
// is on. Any thread.
void tellSyncFailure(const QString& text);

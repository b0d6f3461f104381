/*
 * Failure texts go straight to the console, whatever level lcSync has.
 */
#include "sync/SyncLog.h"

#include "core/console/GlobalConsole.h"

Q_LOGGING_CATEGORY(lcSync, "tarvex.sync", QtInfoMsg)

void tellSyncFailure(const QString& text)
{
    GlobalConsole::writeItem(text);
}

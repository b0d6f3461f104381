#pragma once

// Header-only: only tests that link the sync library include it.

#include "support/SyncFixture.h"

#include "sync/PageNetworkSync.h"
#include "sync/SyncFilesVerboseWidget.h"

#include <QDebug>

// What a computer's entry on the page says of a peer: its notes, its problems and its
// transfer.
inline QString pageText(const SyncSide& side, const QString& peer)
{
    PageNetworkSync page(side.model.get());
    page.onClientStateChanged(peer);
    SyncFilesVerboseWidget* entry = page.clientWidget(peer);
    return entry ? entry->notesText() + "\n" + entry->problemsText() + "\n"
                       + entry->transferText()
                 : QString("<no entry>");
}

// Whether the page's entry of the peer says `text`; what it says is told when not.
inline bool pageSays(const SyncSide& side, const QString& peer, const QString& text)
{
    const QString shown = pageText(side, peer);
    if (!shown.contains(text))
        qWarning().noquote() << "The page says:" << shown;
    return shown.contains(text);
}

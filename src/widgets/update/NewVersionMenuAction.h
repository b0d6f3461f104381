#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QAction>
#include <QString>

class NewVersionChecker;
class QWidget;

// A hidden menu action that appears, captioned with the version, once the update
// check knows a new version; triggering it opens the download link.
class NewVersionMenuAction : public QAction
{
    Q_OBJECT
public:
    explicit NewVersionMenuAction(QString preliminaryText, QWidget* parent = nullptr);

    bool hasNewVersion() const { return newVersionKnown; }

private:
    bool newVersionKnown = false;
    NewVersionChecker* checker = nullptr;
    ConnectionHelper connections;
};

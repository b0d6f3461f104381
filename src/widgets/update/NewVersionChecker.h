#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QObject>
#include <QString>

// Turns the update check's answers into a caption, a tool tip and a visibility
// for whatever shows the new version (a button, a menu action), and keeps the
// download link for action().
class NewVersionChecker : public QObject
{
    Q_OBJECT
public:
    // The preliminary text is put in front of the version number.
    explicit NewVersionChecker(QString preliminaryText, QObject* parent = nullptr);

    // Follows the update check; shows a version already known at once, otherwise
    // (re)starts the periodic check.
    void start();
    // Opens the download link of the last valid answer in the system browser;
    // only http and https links are opened.
    void action();
    void setPreliminaryText(QString text);
    QString getLink() const { return link; }

signals:
    void newVersion();
    void onSetVisible(bool vis);
    void onSetText(QString text);
    void onSetTooltip(QString tooltip);

private:
    void applyLastVersion();

    ConnectionHelper connections;
    QString preliminaryText;
    QString link;
};

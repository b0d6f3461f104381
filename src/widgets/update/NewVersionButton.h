#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QString>
#include <QWidget>

class NewVersionChecker;
class QPushButton;

// A push button that stays hidden until the update check knows a new version;
// then it shows the preliminary text and the version, and a click opens the
// download link.
class NewVersionButton : public QWidget
{
    Q_OBJECT
public:
    // An empty style keeps the built-in one.
    explicit NewVersionButton(QString preliminaryText, QString buttonStyle = QString(),
                              QWidget* parent = nullptr);

    QPushButton* button() const { return pushButton; }
    bool hasNewVersion() const { return newVersionKnown; }
    void setButtonStyle(QString style);
    void setPreliminaryText(QString text);

signals:
    void onHasNewVersionChanged(bool hasNewVersion);

private:
    bool newVersionKnown = false;
    ConnectionHelper connections;
    NewVersionChecker* checker = nullptr;
    QPushButton* pushButton = nullptr;
    QString buttonStyle = QStringLiteral(
        "QPushButton { color: #000; background: #0BE; text-decoration: none; border-radius: "
        "4px; padding: 4px 8px; } QPushButton:hover { background: #0AD}");
};

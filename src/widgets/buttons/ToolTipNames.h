#pragma once

#include <QObject>

class QCoreApplication;

// Icon buttons say what they do only in their tool tip, which a screen reader does not
// read as a name. Once installed, a button without text and without a name of its own
// is named by its tool tip, and the name follows the tip when it changes.
class ToolTipNames : public QObject
{
    Q_OBJECT
public:
    // Installs one filter on the application; a second call does nothing.
    static void Install(QCoreApplication* application);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ToolTipNames(QObject* parent) : QObject(parent) {}
};

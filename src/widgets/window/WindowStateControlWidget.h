/*
 * Declares a widget that steers a main window it does not own and mirrors that window's state in
 * its middle button.
 */
#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class NTMainWindow;
class QPushButton;

// The minimise, maximise-or-restore and close buttons of a frameless window.
class WindowStateControlWidget : public QWidget
{
    Q_OBJECT
public:
    explicit WindowStateControlWidget(NTMainWindow* window, QWidget* parent = nullptr);
    ~WindowStateControlWidget() override;

    QPushButton* minimizeButton() const { return minimize; }
    QPushButton* maximizeButton() const { return maximize; }
    QPushButton* closeButton() const { return close; }
    // The drawing the maximise button shows now.
    QString maximizeIconPath() const { return maximizeIcon; }

private:
    QPushButton* makeButton(const QString& styleSheet);
    void followWindowState();
    // Redraws from maximizeIcon, so set that first.
    void applyMaximizeIcon();
    static void name(QPushButton* button, const QString& text);

    QPushButton* minimize = nullptr;
    QPushButton* maximize = nullptr;
    QPushButton* close = nullptr;
    ConnectionHelper connections;
    // Becomes null when the window is destroyed, so each use checks it first.
    QPointer<NTMainWindow> window;
    // Decides the label as well as the icon: the maximised drawing goes with "Restore", the other
    // with "Maximize".
    QString maximizeIcon;
};

#pragma once

#include <QMainWindow>

// Base of the application's main window: reports window-state changes,
// closing and resizing, and releases the process-wide connection holder and
// the theme callbacks when it goes away.
class NTMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit NTMainWindow(QWidget* parent = nullptr);
    ~NTMainWindow() override;

    // Clears ConnectionHelper::Global() and the theme engine's callbacks;
    // nothing that relies on them may run afterwards.
    static void releaseGlobals();

signals:
    // Carries the state before the change; the new one is the window's.
    void windowStateChanged(Qt::WindowStates state);
    void closing();
    void resized();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
};

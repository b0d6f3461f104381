#pragma once

#include <QMainWindow>

class QCloseEvent;

// A main window that announces its closing; the window closes whatever receivers do.
class BasicWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit BasicWindow(QWidget* parent = nullptr);

signals:
    void closing(BasicWindow* sender, QCloseEvent* e);

protected:
    void closeEvent(QCloseEvent* event) override;
};

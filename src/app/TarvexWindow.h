#pragma once

#include "frame/studio/AbstractMainWindow.h"

#include <QString>

// The application's main window; its title names the program and the current page.
class TarvexWindow : public AbstractMainWindow
{
    Q_OBJECT
public:
    explicit TarvexWindow(QWidget* parent = nullptr);

    static const QString ProductName;
    // "Page - Tarvex", or the program's name alone without a page.
    static QString TitleFor(const QString& pageTitle);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateTitle();
};

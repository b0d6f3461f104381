#pragma once

#include "frame/studio/AbstractPage.h"

#include <QString>

class GlobalConsoleWidget;

// A tab with the in-app console: every entry of devices, processing and capture so far
// and each new one as it is written.
class PageConsole : public AbstractPage
{
    Q_OBJECT
public:
    static inline const QString PageName = QStringLiteral("PageConsole");
    static inline const QString PageIcon = QStringLiteral(":/resources/icons/terminal.svg");

    explicit PageConsole(QWidget* parent = nullptr);

    QString name() const override { return PageName; }
    void init() override;

    GlobalConsoleWidget* consoleView() const { return console; }

private:
    GlobalConsoleWidget* console = nullptr;
};

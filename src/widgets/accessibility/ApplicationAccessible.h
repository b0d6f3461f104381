#pragma once

#include <QAccessibleObject>
#include <QList>

class QWidget;

// The application as a screen reader walks it: its windows and, after them, the menus and
// pop-ups open over them. Qt's own interface leaves pop-ups out, so a reader walking the
// windows never met the main menu or a panel that drops from a button, only their events.
class ApplicationAccessible : public QAccessibleApplication
{
public:
    // Makes the application read so; a second call does nothing.
    static void Install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

private:
    static QList<QWidget*> openPopups();
};

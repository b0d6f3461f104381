#pragma once

#include <QCursor>
#include <QMap>
#include <QObject>
#include <QPixmap>

class QWidget;

// Registry of widgets and the cursor shape each asked for, so custom cursor
// images can be installed per shape and switched on or off for the whole
// application at run time.
class CursorHelper : public QObject
{
    Q_OBJECT
public:
    CursorHelper() = default;

    static void setCursor(QWidget* widget, Qt::CursorShape shape);
    static void InstallCursor(Qt::CursorShape shape, QPixmap pixmap, int hotX, int hotY);
    static void reassign();
    static void setIsCustomCursorEnabled(bool enabled);
    static bool getIsCustomCursorEnabled();
    static bool isRegistered(QWidget* widget);

private:
    static bool m_isCustomCursorEnabled;
    static QMap<QWidget*, Qt::CursorShape> m_widgets;
    static QMap<Qt::CursorShape, QCursor> m_customCursors;
};

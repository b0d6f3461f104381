/*
 * Gives widgets their cursors and gives them again whenever the custom images or the switch
 * change. setCursor picks the image or the stock shape and records the request in static maps
 * shared by the whole application. InstallCursor and setIsCustomCursorEnabled change that shared
 * state and then call reassign, which sends each recorded request through setCursor once more.
 */
#include "widgets/buttons/CursorHelper.h"

#include <QWidget>

bool CursorHelper::m_isCustomCursorEnabled = false;
QMap<QWidget*, Qt::CursorShape> CursorHelper::m_widgets;
QMap<Qt::CursorShape, QCursor> CursorHelper::m_customCursors;

void CursorHelper::setCursor(QWidget* widget, Qt::CursorShape shape)
{
    if (!widget)
        return;
    auto custom = m_customCursors.constFind(shape);
    if (m_isCustomCursorEnabled && custom != m_customCursors.constEnd())
        widget->setCursor(custom.value());
    else
        widget->setCursor(QCursor(shape));
    // One removal per widget: the registry must forget it when it dies.
    if (!m_widgets.contains(widget))
        QObject::connect(widget, &QObject::destroyed, [widget]() { m_widgets.remove(widget); });
    m_widgets.insert(widget, shape);
}

void CursorHelper::InstallCursor(Qt::CursorShape shape, QPixmap pixmap, int hotX, int hotY)
{
    m_customCursors.insert(shape, QCursor(pixmap, hotX, hotY));
    reassign();
}

void CursorHelper::reassign()
{
    // Loops over a copy of the keys, because setCursor writes to m_widgets meanwhile; each widget
    // is looked up again in case it has left the map.
    const QList<QWidget*> widgets = m_widgets.keys();
    for (QWidget* widget : widgets) {
        auto found = m_widgets.constFind(widget);
        if (found != m_widgets.constEnd())
            setCursor(widget, found.value());
    }
}

void CursorHelper::setIsCustomCursorEnabled(bool enabled)
{
    if (enabled == m_isCustomCursorEnabled)
        return;
    m_isCustomCursorEnabled = enabled;
    reassign();
}

bool CursorHelper::getIsCustomCursorEnabled()
{
    return m_isCustomCursorEnabled;
}

bool CursorHelper::isRegistered(QWidget* widget)
{
    return m_widgets.contains(widget);
}

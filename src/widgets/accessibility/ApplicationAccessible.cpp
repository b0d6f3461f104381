#include "widgets/accessibility/ApplicationAccessible.h"

#include <QApplication>
#include <QComboBox>
#include <QWidget>

namespace {

QAccessibleInterface* applicationFactory(const QString& className, QObject* object)
{
    if (object != QCoreApplication::instance() || className != QLatin1String("QApplication"))
        return nullptr;
    return new ApplicationAccessible();
}

} // namespace

void ApplicationAccessible::Install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(applicationFactory);
}

QList<QWidget*> ApplicationAccessible::openPopups()
{
    QList<QWidget*> popups;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // A choice box's open list is already a child of the box.
        if (window->windowType() == Qt::Popup && window->isVisible()
            && !qobject_cast<QComboBox*>(window->parentWidget()))
            popups << window;
    }
    return popups;
}

int ApplicationAccessible::childCount() const
{
    return QAccessibleApplication::childCount() + int(openPopups().size());
}

QAccessibleInterface* ApplicationAccessible::child(int index) const
{
    const int windows = QAccessibleApplication::childCount();
    if (index < windows)
        return QAccessibleApplication::child(index);
    return QAccessible::queryAccessibleInterface(openPopups().value(index - windows));
}

int ApplicationAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const int window = QAccessibleApplication::indexOfChild(child);
    if (window >= 0 || !child)
        return window;
    const int popup = int(openPopups().indexOf(qobject_cast<QWidget*>(child->object())));
    return popup < 0 ? -1 : QAccessibleApplication::childCount() + popup;
}

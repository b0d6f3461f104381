/*
 * Listens for tool tip changes across the application and copies the new tip into the accessible
 * name of buttons without text. The tip is also kept in a property on the button, so the next
 * change can tell a name given here from one set elsewhere.
 */
#include "widgets/buttons/ToolTipNames.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QVariant>

namespace {

// The tip a button was last named after; a name set any other way is left alone.
const char* const NamedAfter = "toolTipName";

} // namespace

void ToolTipNames::Install(QCoreApplication* application)
{
    // The filter is a direct child of the application, which is how a second call finds it and who
    // deletes it.
    if (!application || application->findChild<ToolTipNames*>(QString(),
                                                               Qt::FindDirectChildrenOnly))
        return;
    application->installEventFilter(new ToolTipNames(application));
}

bool ToolTipNames::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTipChange)
        return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !button->text().isEmpty())
        return false;
    const QString name = button->accessibleName();
    if (name.isEmpty() || name == button->property(NamedAfter).toString()) {
        button->setAccessibleName(button->toolTip());
        button->setProperty(NamedAfter, button->toolTip());
    }
    return false;
}

/*
 * Feeds a checker's caption, tool tip and visibility into a menu action and sends triggering back
 * to the checker, which opens the link.
 */
#include "widgets/update/NewVersionMenuAction.h"

#include "widgets/update/NewVersionChecker.h"

#include <QWidget>

NewVersionMenuAction::NewVersionMenuAction(QString preliminaryText, QWidget* parent)
    : QAction(QStringLiteral("hello"), parent),
      checker(new NewVersionChecker(std::move(preliminaryText), this))
{
    setVisible(false);
    connections << connect(checker, &NewVersionChecker::onSetText, this, &QAction::setText);
    connections << connect(checker, &NewVersionChecker::onSetTooltip, this,
                           &QAction::setToolTip);
    connections << connect(checker, &NewVersionChecker::onSetVisible, this,
                           [this](bool visible) {
                               setVisible(visible);
                               newVersionKnown = visible;
                           });
    connections << connect(this, &QAction::triggered, checker, &NewVersionChecker::action);
    // Started after the connections: a version already known is emitted within this call and would
    // otherwise be missed.
    checker->start();
}

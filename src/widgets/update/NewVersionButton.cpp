/*
 * Wraps a push button around a checker that turns update answers into text, tool tip and
 * visibility. The constructor wires the checker's signals to the button and then starts the
 * checker; clicks go back to the checker, which opens the link.
 */
#include "widgets/update/NewVersionButton.h"

#include "widgets/update/NewVersionChecker.h"

#include <QGridLayout>
#include <QPushButton>

NewVersionButton::NewVersionButton(QString preliminaryText, QString style, QWidget* parent)
    : QWidget(parent), checker(new NewVersionChecker(std::move(preliminaryText), this))
{
    if (!style.isEmpty())
        buttonStyle = style;

    pushButton = new QPushButton(QString(), this);
    connections << connect(pushButton, &QPushButton::clicked, checker,
                           &NewVersionChecker::action);
    pushButton->setStyleSheet(buttonStyle);
    pushButton->setCursor(Qt::PointingHandCursor);
    pushButton->setContentsMargins(0, 0, 0, 0);
    pushButton->hide();

    setContentsMargins(0, 0, 0, 0);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pushButton);

    connections << connect(checker, &NewVersionChecker::onSetText, pushButton,
                           &QPushButton::setText, Qt::DirectConnection);
    connections << connect(checker, &NewVersionChecker::onSetTooltip, pushButton,
                           &QPushButton::setToolTip, Qt::DirectConnection);
    // The flag is set before the signal goes out, so a receiver that asks hasNewVersion() gets the
    // new value.
    connections << connect(
        checker, &NewVersionChecker::onSetVisible, this,
        [this](bool visible) {
            pushButton->setVisible(visible);
            newVersionKnown = visible;
            emit onHasNewVersionChanged(visible);
        },
        Qt::DirectConnection);
    // Last, because a version already known is reported inside this call. The creator cannot have
    // connected to onHasNewVersionChanged by then and has to read hasNewVersion() after
    // construction.
    checker->start();
}

void NewVersionButton::setButtonStyle(QString style)
{
    buttonStyle = std::move(style);
    pushButton->setStyleSheet(buttonStyle);
}

void NewVersionButton::setPreliminaryText(QString text)
{
    // Only stored: the caption changes with the next valid answer.
    checker->setPreliminaryText(std::move(text));
}

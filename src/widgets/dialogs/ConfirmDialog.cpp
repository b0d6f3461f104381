/*
 * Builds a question from a content column and a row of buttons, and turns each button into a
 * signal, a close and a result. The accept button starts disabled, so a caller has to enable it
 * before the question can be agreed to. exec() returns Accepted only after an accept step that no
 * receiver refused; cancel, decline and the window's close button all give 0, so a caller tells a
 * decline apart by its signal.
 */
#include "widgets/dialogs/ConfirmDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ConfirmDialog::ConfirmDialog(QWidget* parent, QString acceptText, QString cancelText,
                             QString declineText)
    : QDialog(parent)
{
    accept = new QPushButton(acceptText.isEmpty()
                                 ? QCoreApplication::translate("Generic", "Save")
                                 : acceptText);
    accept->setCursor(Qt::PointingHandCursor);
    accept->setObjectName(QStringLiteral("positive"));
    connect(accept, &QPushButton::clicked, this, &ConfirmDialog::acceptStep);

    cancel = new QPushButton(cancelText.isEmpty()
                                 ? QCoreApplication::translate("Generic", "Cancel")
                                 : cancelText);
    cancel->setCursor(Qt::PointingHandCursor);
    connect(cancel, &QPushButton::clicked, this, &ConfirmDialog::cancelStep);

    if (!declineText.isEmpty()) {
        decline = new QPushButton(declineText);
        decline->setCursor(Qt::PointingHandCursor);
        connect(decline, &QPushButton::clicked, this, &ConfirmDialog::declineStep);
    }

    buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    // With a decline button all three stand together at the right; without one, accept sits at the
    // left edge and cancel at the right.
    if (decline) {
        buttons->addStretch(100);
        buttons->addWidget(accept, 0);
        buttons->addSpacing(10);
        buttons->addWidget(decline, 0);
        buttons->addSpacing(10);
        buttons->addWidget(cancel, 0);
    } else {
        buttons->addWidget(accept, 0);
        buttons->addStretch(100);
        buttons->addSpacing(10);
        buttons->addWidget(cancel, 0);
    }

    content = new QVBoxLayout();
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(4);

    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(8, 8, 8, 8);
    mainLayout->setSpacing(4);
    mainLayout->addLayout(content);
    mainLayout->addLayout(buttons);

    accept->setEnabled(false);
    // Enter in a field presses the accept button while it is shown and enabled, and nothing
    // else: left to itself the dialog would pick whichever button follows the field, a
    // cancel or a button of the content.
    accept->setDefault(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

void ConfirmDialog::addText(QString text)
{
    // The trailing line break leaves an empty line under plain text.
    content->addWidget(new QLabel(text + QStringLiteral("\r\n")));
}

void ConfirmDialog::addWidget(QWidget* widget, int stretch, Qt::Alignment alignment)
{
    content->addWidget(widget, stretch, alignment);
}

void ConfirmDialog::setAcceptEnabled(bool enabled)
{
    accept->setEnabled(enabled);
}

void ConfirmDialog::setAcceptVisible(bool visible)
{
    accept->setVisible(visible);
}

int ConfirmDialog::exec()
{
    return QDialog::exec();
}

void ConfirmDialog::acceptStep()
{
    // Passed by reference, so the flag can be read back right after the direct receivers have run.
    // This is the class's own signal; QDialog's accepted() without arguments follows from done().
    bool acceptIt = true;
    emit accepted(acceptIt);
    if (!acceptIt)
        return;
    close();
    // close() already ends the event loop of exec() but leaves the result at 0; done() sets it
    // before control gets back to exec().
    done(QDialog::Accepted);
}

void ConfirmDialog::cancelStep()
{
    emit canceled();
    close();
    done(QDialog::Rejected);
}

void ConfirmDialog::declineStep()
{
    emit declined();
    close();
}

// QDialog's own handler, which would call reject(), is not run, so the window's close button emits
// closed() without canceled().
void ConfirmDialog::closeEvent(QCloseEvent* event)
{
    emit closed();
    event->accept();
}

bool ConfirmDialog::Ask(QString message, QString acceptText, QString cancelText,
                        QString acceptObjectName)
{
    // False can therefore mean that nothing was asked, for instance while another application has
    // the focus.
    if (!QApplication::activeWindow()) {
        qDebug() << "NO ACTIVE WINDOW";
        return false;
    }
    ConfirmDialog dialog(nullptr, acceptText, cancelText, QString());
    dialog.addText(message);
    dialog.acceptButton()->setObjectName(acceptObjectName);
    dialog.setAcceptEnabled(true);
    return dialog.exec() != 0;
}

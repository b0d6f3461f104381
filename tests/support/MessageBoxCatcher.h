#pragma once

#include "core/app/AppHelper.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <functional>

// Answers the program's message boxes without showing them, so a test never
// waits on a modal box. While it lives, every box of AppHelper is recorded
// and answered by clicking the button with the given text (an empty text
// closes the box without a button).
class MessageBoxCatcher
{
public:
    struct Shown
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        QString defaultButton;
        Qt::WindowFlags flags;
        QString checkBoxText; // empty without a check box
    };

    explicit MessageBoxCatcher(QString answer = QString()) : answer(answer)
    {
        AppHelper::setMessageBoxPresenter([this](QMessageBox& box) { present(box); });
    }
    ~MessageBoxCatcher() { AppHelper::setMessageBoxPresenter({}); }
    MessageBoxCatcher(const MessageBoxCatcher&) = delete;
    MessageBoxCatcher& operator=(const MessageBoxCatcher&) = delete;

    QString answer;
    // Runs on the box before it is answered, e.g. to click its check box.
    std::function<void(QMessageBox&)> beforeAnswer;
    QList<Shown> shown;

private:
    void present(QMessageBox& box)
    {
        Shown record;
        record.title = box.windowTitle();
        record.text = box.text();
        record.icon = box.icon();
        for (QAbstractButton* button : box.buttons())
            record.buttons.append(button->text());
        if (box.defaultButton())
            record.defaultButton = box.defaultButton()->text();
        record.flags = box.windowFlags();
        if (box.checkBox())
            record.checkBoxText = box.checkBox()->text();
        shown.append(record);
        if (beforeAnswer)
            beforeAnswer(box);
        for (QAbstractButton* button : box.buttons()) {
            if (!answer.isEmpty() && button->text() == answer) {
                button->click();
                return;
            }
        }
    }
};

#pragma once

#include <QDialog>
#include <QString>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

// The modal question dialog: texts and widgets on top, accept, optional
// decline and cancel buttons below. A receiver of accepted() may clear its
// flag to keep the dialog open.
class ConfirmDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ConfirmDialog(QWidget* parent = nullptr, QString acceptText = QString(),
                           QString cancelText = QString(), QString declineText = QString());

    void addText(QString text);
    void addWidget(QWidget* widget, int stretch = 0, Qt::Alignment alignment = Qt::Alignment());
    void setAcceptEnabled(bool enabled);
    void setAcceptVisible(bool visible);
    int exec() override;

    QPushButton* acceptButton() const { return accept; }
    QPushButton* declineButton() const { return decline; }
    QPushButton* cancelButton() const { return cancel; }
    QHBoxLayout* buttonRow() const { return buttons; }
    QVBoxLayout* contentLayout() const { return content; }

    // A yes/no question over the active window; false without one.
    static bool Ask(QString message, QString acceptText = QString(),
                    QString cancelText = QString(),
                    QString acceptObjectName = QStringLiteral("positive"));

signals:
    // Directly connected receivers may set the flag to false to refuse.
    void accepted(bool& accept);
    void canceled();
    void declined();
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void acceptStep();
    void cancelStep();
    void declineStep();

    QHBoxLayout* buttons = nullptr;
    QVBoxLayout* content = nullptr;
    QPushButton* accept = nullptr;
    QPushButton* decline = nullptr;
    QPushButton* cancel = nullptr;
};

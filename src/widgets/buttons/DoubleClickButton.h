/*
 * A double click gives the ordinary clicked for its first press and then doubleClicked, since the
 * override keeps the second press from the base class.
 */
#pragma once

#include <QIcon>
#include <QPushButton>
#include <QString>

// A push button that reports left-button double clicks.
class DoubleClickButton : public QPushButton
{
    Q_OBJECT
public:
    explicit DoubleClickButton(QWidget* parent = nullptr);
    explicit DoubleClickButton(const QString& text, QWidget* parent = nullptr);
    DoubleClickButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

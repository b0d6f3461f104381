#pragma once

#include <QAccessibleWidget>
#include <QString>
#include <QStringList>

class QComboBox;

// A choice box as a screen reader meets it: named by its own name or the label it is the
// buddy of, with the entry chosen as its value. Qt's own interface on Linux reads the entry
// chosen as the name ("combo box '±2 g'"), so the user hears a value and never what it is
// the value of.
class ChoiceAccessible : public QAccessibleWidget
{
public:
    explicit ChoiceAccessible(QComboBox* box);

    // Makes every choice box made after it read so; a second call does nothing.
    static void Install();

    QString text(QAccessible::Text kind) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    QStringList actionNames() const override;
    void doAction(const QString& action) override;

private:
    QComboBox* box() const;
};

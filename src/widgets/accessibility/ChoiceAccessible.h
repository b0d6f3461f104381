#pragma once

#include <QAccessibleWidget>
#include <QString>
#include <QStringList>

class QComboBox;

// A choice box as a screen reader meets it: named by its own name or the label it is the
// buddy of, with the entry chosen as its value. Qt's own interface on Linux reads the entry
// chosen as the name ("combo box '±2 g'"), so the user hears a value and never what it is
// the value of. The entry is read as the box's text too, which is where a screen reader on
// Linux looks for a choice box's value, and the list's selected entry follows it.
class ChoiceAccessible : public QAccessibleWidget, public QAccessibleTextInterface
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

    void* interface_cast(QAccessible::InterfaceType type) override;

    // The entry chosen, read-only.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    QComboBox* box() const;
    QString entry() const;
};

#pragma once

#include <QAccessibleWidget>
#include <QString>

class QLineEdit;

// A text field shown read-only, as a screen reader meets it: read-only and not editable,
// with its text as the value and readable by character. Qt's own interface calls every
// field editable, so a field that takes no keys was told both editable and read-only.
class FieldAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit FieldAccessible(QLineEdit* field);

    // Makes every plain field read-only when first met read so; a second call does nothing.
    static void Install();
    // Gives the field the interface of its state after it was made read-only or editable.
    static void Refresh(QLineEdit* field);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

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
    QLineEdit* field() const;
};

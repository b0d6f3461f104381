#pragma once

#include <QLabel>
#include <QList>
#include <QPointer>

// A short note beside a field, inside the field's window: why a number was not saved.
// A tool tip would fall outside the window at the bottom of a page and vanish at the next
// move of the mouse; the note stays beside the field, follows it and hides with it.
class FieldNote : public QLabel
{
    Q_OBJECT
public:
    // A note for the field; shown by show(text), until dismiss() or the field hides.
    explicit FieldNote(QWidget* field);
    ~FieldNote() override;

    void show(const QString& text);
    void dismiss();
    QWidget* field() const { return target; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void watchAncestors();

    QPointer<QWidget> target;
    QList<QPointer<QWidget>> watched;
    bool placing = false;
};

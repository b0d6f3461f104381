#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QValidator>

class FieldNote;
class QAbstractSpinBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;
class QWidget;

// What a number field of a saved setting shares, whole or fractional: it saves only a
// number the user finished typing (Enter, leaving the field, or a pause after a whole
// number), reads either decimal sign as the interface's, leaves the text being typed as
// it is, and refuses a number out of its limits with the reason beside the field rather
// than saving a neighbour of it.
//
// The field is being edited from the user's click, key or step in it until Enter, a
// pause or leaving it: only then do Page Up, Page Down and the wheel step it; otherwise
// they go on to the page, which scrolls. Esc abandons what was typed.
class NumberEntry : public QObject
{
    Q_OBJECT
public:
    NumberEntry(QAbstractSpinBox* box, QLineEdit* edit, bool fractional);
    ~NumberEntry() override;

    // The pause after the last key that commits a whole number still in the field.
    static int pauseMs() { return pause; }
    static void setPauseMs(int ms) { pause = ms; }

    // The entry of a field; null for a field without one.
    static NumberEntry* of(const QAbstractSpinBox* box);

    // Shows a value that came from elsewhere (another editor, the command server) without
    // the field telling of a change. A different number the user is typing there gives way
    // to it, and the note beside the field says which number was not saved.
    static void showValue(QSpinBox* box, int value);
    static void showValue(QDoubleSpinBox* box, double value);

    // Before a window acts on its numbers: every shown field under the widget holds the
    // number it shows. A number still being typed is taken when it fits. A field holding
    // a number it refuses, or whose refusal the user has not yet had the chance to act
    // on, stops the action: its reason shows beside it and it takes the keyboard. True
    // when the action may go on.
    static bool settle(QWidget* within);

    // Either decimal sign becomes the interface's, so "0.5" and "0,5" read alike.
    void unifyDecimalSign(QString& input) const;
    // A number the field's own check refuses is still being typed.
    QValidator::State widen(QValidator::State state, const QString& input) const;
    // The typed number, read without prefix and suffix; false for no whole number.
    bool typedNumber(const QString& input, double& value) const;
    // The text the field shows while the user types the number it holds; null otherwise.
    QString textBeingTyped(double value) const;
    // Tells why the typed number is refused and returns true when it is out of limits
    // or has more decimals than the field keeps.
    bool refuseUnfit();
    // The reason shown for the last refusal; empty once a number was taken.
    QString refusal() const { return lastRefusal; }
    // The note beside the field while a reason shows there; null or hidden otherwise.
    FieldNote* note() const;
    // The user is at work in the field: the keys and the wheel step it.
    bool isEditing() const { return editing; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pauseCommit();
    // Something was changed in the field: a pause from now on ends the edit.
    void touched();
    // Drops what was typed and the refusal; false when there was nothing to drop.
    bool abandon();
    // The field's value was taken or set: a refusal no longer describes it.
    void valueTaken();
    void tell(const QString& reason);
    void forgetRefusal();
    // The text typed differs from the number the field holds.
    bool holdsTypedText() const;
    bool settleOne();
    template <class Box, class Value> static void show(Box* box, Value value);
    QString cleaned(const QString& input) const;
    // Within the limits and the decimals of the field.
    bool fits(const QString& input, double value) const;
    QString limitText(double value) const;

    QAbstractSpinBox* box;
    QLineEdit* edit;
    bool fractional;
    bool editing = false;
    // The refusal was shown, and no action has yet stopped at it.
    bool refusalPending = false;
    QTimer idle;
    QString lastRefusal;
    QString ownDescription;
    QPointer<FieldNote> noteLabel;
    static int pause;
};

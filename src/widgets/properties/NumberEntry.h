#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QValidator>

class QAbstractSpinBox;
class QLineEdit;

// What a number field of a saved setting shares, whole or fractional: it saves only a
// number the user finished typing (Enter, leaving the field, or a pause after a whole
// number), reads either decimal sign as the interface's, leaves the text being typed as
// it is, and refuses a number out of its limits with the reason beside the field rather
// than saving a neighbour of it.
class NumberEntry : public QObject
{
    Q_OBJECT
public:
    NumberEntry(QAbstractSpinBox* box, QLineEdit* edit, bool fractional);

    // The pause after the last key that commits a whole number still in the field.
    static int pauseMs() { return pause; }
    static void setPauseMs(int ms) { pause = ms; }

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

protected:
    // Enter on a number that does not fit keeps it in the field with the reason; leaving
    // the field tells the reason and shows the saved value again.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pauseCommit();
    QString cleaned(const QString& input) const;
    // Within the limits and the decimals of the field.
    bool fits(const QString& input, double value) const;
    QString limitText(double value) const;

    QAbstractSpinBox* box;
    QLineEdit* edit;
    bool fractional;
    QTimer idle;
    QString lastRefusal;
    QString ownDescription;
    static int pause;
};

/*
 * Decides when a number typed in a spin box is taken, refused or dropped. Keys, clicks, the wheel
 * and loss of focus arrive through an event filter; each change restarts a timer whose end commits
 * a complete number that fits. A refusal is kept as text, shown in a note and in the accessible
 * description, and remembered until a value is taken, the user types again or the edit is
 * abandoned. Values from elsewhere enter through showValue, and settle checks all shown fields
 * before an action.
 */
#include "widgets/properties/NumberEntry.h"

#include "widgets/properties/FieldNote.h"

#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVariant>

#include <cmath>

// In milliseconds and shared by all fields; a new value counts from the next start of a timer.
int NumberEntry::pause = 1500;

NumberEntry::NumberEntry(QAbstractSpinBox* box, QLineEdit* edit, bool fractional)
    : QObject(box), box(box), edit(edit), fractional(fractional)
{
    // Saved on every key, "0.5" is saved as 0 on its way and "15" as 1.
    box->setKeyboardTracking(false);
    idle.setSingleShot(true);
    connect(&idle, &QTimer::timeout, this, &NumberEntry::pauseCommit);
    // textEdited reports the user's edits only, so text set by the program does not start an edit.
    connect(edit, &QLineEdit::textEdited, this, [this] {
        editing = true;
        touched();
        forgetRefusal();
    });
    if (auto* whole = qobject_cast<QSpinBox*>(box))
        connect(whole, &QSpinBox::valueChanged, this, &NumberEntry::valueTaken);
    else if (auto* fraction = qobject_cast<QDoubleSpinBox*>(box))
        connect(fraction, &QDoubleSpinBox::valueChanged, this, &NumberEntry::valueTaken);
    box->installEventFilter(this);
    // The line edit is watched for clicks on it. Keys, the wheel and loss of focus are handled
    // only when the box receives them.
    edit->installEventFilter(this);
}

NumberEntry::~NumberEntry()
{
    // The note is a child of the window, not of the box, so it would outlive the field. The
    // pointer is null if the window has already deleted it.
    delete noteLabel.data();
}

FieldNote* NumberEntry::note() const
{
    return noteLabel.data();
}

NumberEntry* NumberEntry::of(const QAbstractSpinBox* box)
{
    return box ? box->findChild<NumberEntry*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool NumberEntry::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A click in the field or on its arrows picks it for the keys and the wheel.
        editing = true;
        break;
    case QEvent::KeyPress: {
        if (watched != box)
            break;
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        const int key = keyEvent->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter ends the edit, taken or refused; a number refused stays to be mended.
            idle.stop();
            editing = false;
            // Swallowing the key keeps the spin box from interpreting the refused text and putting
            // another number in its place.
            if (refuseUnfit())
                return true;
        } else if (key == Qt::Key_Escape) {
            // The first Esc drops the number typed; a window closes on the next one.
            if (abandon())
                return true;
        } else if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            if (!editing) {
                // Ignored and filtered: the application hands the key to the page.
                keyEvent->ignore();
                return true;
            }
            touched();
        } else if (key == Qt::Key_Up || key == Qt::Key_Down) {
            editing = true;
            touched();
        }
        break;
    }
    case QEvent::Wheel:
        if (watched != box)
            break;
        // An ignored wheel event goes on to the parent, so scrolling a page does not change the
        // numbers under the pointer.
        if (!editing) {
            event->ignore();
            return true;
        }
        touched();
        break;
    case QEvent::FocusOut:
        if (watched != box)
            break;
        idle.stop();
        editing = false;
        // The event still reaches the spin box, which may then replace the text, so the typed text
        // is judged first. refuseUnfit covers complete numbers; what remains is incomplete text
        // such as "-". An emptied field gets no note.
        if (!refuseUnfit() && holdsTypedText() && !cleaned(edit->displayText()).isEmpty()) {
            double value = 0;
            if (!typedNumber(edit->displayText(), value))
                tell(tr("Not saved: %1 is not a complete number.")
                         .arg(cleaned(edit->displayText())));
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void NumberEntry::touched()
{
    idle.start(pause);
}

QString NumberEntry::cleaned(const QString& input) const
{
    QString text = input;
    // Read as properties because QAbstractSpinBox has no prefix or suffix of its own; this works
    // for both kinds of box.
    const QString prefix = box->property("prefix").toString();
    const QString suffix = box->property("suffix").toString();
    if (!prefix.isEmpty() && text.startsWith(prefix))
        text.remove(0, prefix.size());
    if (!suffix.isEmpty() && text.endsWith(suffix))
        text.chop(suffix.size());
    return text.trimmed();
}

void NumberEntry::unifyDecimalSign(QString& input) const
{
    const QString point = box->locale().decimalPoint();
    const QString prefix = box->property("prefix").toString();
    const QString suffix = box->property("suffix").toString();
    // Signs inside the prefix and suffix must stay. With a decimal comma and the suffix " sq.ft",
    // "2.5 sq.ft" has begin 0 and end 3 and becomes "2,5 sq.ft".
    const qsizetype begin = input.startsWith(prefix) ? prefix.size() : 0;
    const qsizetype end = suffix.isEmpty() || !input.endsWith(suffix)
                              ? input.size() : input.size() - suffix.size();
    for (qsizetype i = begin; i < end; ++i) {
        if (input[i] == QLatin1Char('.') || input[i] == QLatin1Char(','))
            input.replace(i, 1, point);
    }
}

bool NumberEntry::typedNumber(const QString& input, double& value) const
{
    const QString text = cleaned(input);
    // A trailing decimal sign counts as incomplete, so "0," is not taken for 0.
    if (text.isEmpty() || text.endsWith(box->locale().decimalPoint()))
        return false;
    bool ok = false;
    value = box->locale().toDouble(text, &ok);
    return ok;
}

bool NumberEntry::holdsTypedText() const
{
    // Text that is no complete number, an empty field included, counts as typed.
    double typed = 0;
    if (!typedNumber(edit->displayText(), typed))
        return true;
    const double held = box->property("value").toDouble();
    // The tolerance absorbs rounding and grows with the number: 1e-9 up to 1, 1e-6 for a held
    // 1000.
    return std::abs(typed - held) > 1e-9 * std::max(1.0, std::abs(held));
}

bool NumberEntry::fits(const QString& input, double value) const
{
    const QString text = cleaned(input);
    const qsizetype point = text.indexOf(box->locale().decimalPoint());
    const int decimals = fractional ? box->property("decimals").toInt() : 0;
    // Decimals are counted in the text, not the value: "0.25" has size 4 and its point at 1, so 4
    // - 1 - 1 = 2.
    return value >= box->property("minimum").toDouble()
           && value <= box->property("maximum").toDouble()
           && (point < 0 || text.size() - point - 1 <= decimals);
}

QValidator::State NumberEntry::widen(QValidator::State state, const QString& input) const
{
    // The result is at most Intermediate, so a widened text is never committed as it stands;
    // pauseCommit and settleOne take only Acceptable text.
    if (state != QValidator::Invalid)
        return state;
    // A number on its way ("0,") or one to refuse with its reason ("5" of -1..1, "0.5"
    // for a whole number) stays in the field; a key the field's own check drops
    // silently would turn "0.5" into 5.
    QString text = cleaned(input);
    if (text == box->locale().negativeSign())
        return QValidator::Intermediate;
    if (text.endsWith(box->locale().decimalPoint()))
        text.chop(1);
    bool ok = false;
    box->locale().toDouble(text, &ok);
    return ok ? QValidator::Intermediate : state;
}

QString NumberEntry::textBeingTyped(double value) const
{
    double typed = 0;
    // Keeps the spin box from reformatting under the cursor: "007" stays while the field holds 7
    // and has the keyboard. Prefix and suffix are left off because the spin box adds them itself.
    if (box->hasFocus() && typedNumber(edit->displayText(), typed) && typed == value)
        return cleaned(edit->displayText());
    return QString();
}

QString NumberEntry::limitText(double value) const
{
    // Formatted as the field shows it: 1.5 with two decimals and the suffix " s" reads "1.50 s".
    const int decimals = fractional ? box->property("decimals").toInt() : 0;
    return box->property("prefix").toString() + box->locale().toString(value, 'f', decimals)
           + box->property("suffix").toString();
}

bool NumberEntry::refuseUnfit()
{
    double value = 0;
    const QString text = edit->displayText();
    // Incomplete text is not refused here and also gives false, so callers that care about it have
    // to test for it themselves.
    if (!typedNumber(text, value) || fits(text, value))
        return false;
    const double minimum = box->property("minimum").toDouble();
    const double maximum = box->property("maximum").toDouble();
    if (value < minimum || value > maximum)
        tell(tr("Not saved: %1 is out of range. Enter a value from %2 to %3.")
                 .arg(cleaned(text), limitText(minimum), limitText(maximum)));
    else if (!fractional || box->property("decimals").toInt() == 0)
        tell(tr("Not saved: %1 is not a whole number.").arg(cleaned(text)));
    else
        tell(tr("Not saved: %1 has more than %2 decimal places.")
                 .arg(cleaned(text))
                 .arg(box->property("decimals").toInt()));
    return true;
}

void NumberEntry::tell(const QString& reason)
{
    // Saved at the first refusal only; a second one in a row would otherwise store the earlier
    // reason as the field's own description.
    if (lastRefusal.isEmpty())
        ownDescription = box->accessibleDescription();
    // The next action of the window stops at it once, whoever tried it.
    refusalPending = true;
    lastRefusal = reason;
    box->setAccessibleDescription(reason);
    // A window closing or being taken down takes its fields' keyboard as it hides: there is
    // no one to read a note, and a window being destroyed takes no new child. It is marked
    // hidden before the keyboard leaves, while it still counts as visible.
    const QWidget* window = box->window();
    if (window->testAttribute(Qt::WA_WState_Hidden) || !window->isVisible())
        return;
    if (!noteLabel)
        noteLabel = new FieldNote(box);
    noteLabel->show(reason);
}

void NumberEntry::forgetRefusal()
{
    refusalPending = false;
    if (lastRefusal.isEmpty())
        return;
    lastRefusal.clear();
    box->setAccessibleDescription(ownDescription);
    if (noteLabel)
        noteLabel->dismiss();
}

void NumberEntry::valueTaken()
{
    forgetRefusal();
}

bool NumberEntry::abandon()
{
    // False lets the Esc key go on to the window.
    if (!holdsTypedText() && lastRefusal.isEmpty())
        return false;
    idle.stop();
    editing = false;
    forgetRefusal();
    // The field shows its number again, which changes nothing and so tells nothing.
    if (auto* whole = qobject_cast<QSpinBox*>(box))
        whole->setValue(whole->value());
    else if (auto* fraction = qobject_cast<QDoubleSpinBox*>(box))
        fraction->setValue(fraction->value());
    return true;
}

void NumberEntry::pauseCommit()
{
    if (!box->hasFocus()) {
        editing = false;
        return;
    }
    if (refuseUnfit()) {
        editing = false;
        return;
    }
    double value = 0;
    // Copies, because validate takes both by reference and may change them.
    QString text = edit->displayText();
    int position = edit->cursorPosition();
    // A half-typed number ("0," or "-") waits for the rest of it.
    if (typedNumber(text, value) && box->validate(text, position) == QValidator::Acceptable)
        box->interpretText();
    // Text still incomplete keeps the edit open. The timer runs once, so nothing more happens
    // until the next key or step.
    if (!holdsTypedText())
        editing = false;
}

template <class Box, class Value> void NumberEntry::show(Box* box, Value value)
{
    NumberEntry* entry = of(box);
    const Value before = box->value();
    QString dropped;
    if (entry && entry->holdsTypedText()) {
        // The smallest step the field can show. With two decimals it is 0.01, so 0.504 against a
        // held 0.50 differs by less than 0.005 and counts as the same number.
        const double unit =
            entry->fractional ? std::pow(10.0, -box->property("decimals").toInt()) : 1.0;
        // The same number again leaves the user typing undisturbed.
        if (std::abs(double(value) - double(before)) < unit / 2)
            return;
        // Read before setValue rewrites the text. An emptied field gives an empty string and so no
        // note.
        dropped = entry->cleaned(entry->edit->displayText());
    }
    {
        // Blocked signals also keep valueTaken from running, which is why an old refusal is
        // dropped by hand below.
        const QSignalBlocker quiet(box);
        box->setValue(value);
    }
    if (!entry)
        return;
    if (!dropped.isEmpty()) {
        entry->idle.stop();
        entry->editing = false;
        // Told after setValue, so the message names the number the box really holds, limits
        // applied.
        entry->tell(QCoreApplication::translate(
                        "NumberEntry",
                        "Not saved: %1. The value was changed to %2 elsewhere while you typed.")
                        .arg(dropped, entry->limitText(box->value())));
    } else if (box->value() != before) {
        entry->forgetRefusal();
    }
}

void NumberEntry::showValue(QSpinBox* box, int value)
{
    show(box, value);
}

void NumberEntry::showValue(QDoubleSpinBox* box, double value)
{
    show(box, value);
}

bool NumberEntry::settleOne()
{
    // Text that differs from the held number is refused, taken or reported as incomplete. An
    // emptied field falls through to the pending check.
    if (holdsTypedText()) {
        double value = 0;
        QString text = edit->displayText();
        int position = edit->cursorPosition();
        if (refuseUnfit()) {
            // A second try of the same action goes on with the number the field shows.
            refusalPending = false;
            return false;
        }
        if (typedNumber(text, value) && box->validate(text, position) == QValidator::Acceptable) {
            idle.stop();
            editing = false;
            box->interpretText();
            return true;
        }
        if (!cleaned(text).isEmpty()) {
            tell(tr("Not saved: %1 is not a complete number.").arg(cleaned(text)));
            refusalPending = false;
            return false;
        }
    }
    // A refusal told earlier, for instance as the user left the field to press a button, stops the
    // action once. The flag is cleared, so a second try passes with the number now shown.
    if (refusalPending) {
        refusalPending = false;
        if (noteLabel)
            noteLabel->show(lastRefusal);
        return false;
    }
    return true;
}

bool NumberEntry::settle(QWidget* within)
{
    if (!within)
        return true;
    QAbstractSpinBox* first = nullptr;
    for (NumberEntry* entry : within->findChildren<NumberEntry*>()) {
        // settleOne is called before first is tested, so every shown field is settled and gives
        // its reason, even after one has failed. Hidden fields do not stop the action.
        if (entry->box->isVisible() && !entry->settleOne() && !first)
            first = entry->box;
    }
    // The keyboard goes to the first field to mend.
    if (first)
        first->setFocus(Qt::OtherFocusReason);
    return !first;
}

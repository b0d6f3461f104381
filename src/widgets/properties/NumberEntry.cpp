#include "widgets/properties/NumberEntry.h"

#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolTip>
#include <QVariant>

int NumberEntry::pause = 1500;

NumberEntry::NumberEntry(QAbstractSpinBox* box, QLineEdit* edit, bool fractional)
    : QObject(box), box(box), edit(edit), fractional(fractional)
{
    // Saved on every key, "0.5" is saved as 0 on its way and "15" as 1.
    box->setKeyboardTracking(false);
    idle.setSingleShot(true);
    connect(&idle, &QTimer::timeout, this, &NumberEntry::pauseCommit);
    connect(edit, &QLineEdit::textEdited, this, [this] {
        idle.start(pause);
        if (!lastRefusal.isEmpty()) {
            lastRefusal.clear();
            this->box->setAccessibleDescription(ownDescription);
        }
    });
    ownDescription = box->accessibleDescription();
    box->installEventFilter(this);
}

bool NumberEntry::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == box && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && refuseUnfit())
            return true;
    } else if (watched == box && event->type() == QEvent::FocusOut) {
        idle.stop();
        refuseUnfit();
    }
    return QObject::eventFilter(watched, event);
}

QString NumberEntry::cleaned(const QString& input) const
{
    QString text = input;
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
    if (text.isEmpty() || text.endsWith(box->locale().decimalPoint()))
        return false;
    bool ok = false;
    value = box->locale().toDouble(text, &ok);
    return ok;
}

bool NumberEntry::fits(const QString& input, double value) const
{
    const QString text = cleaned(input);
    const qsizetype point = text.indexOf(box->locale().decimalPoint());
    const int decimals = fractional ? box->property("decimals").toInt() : 0;
    return value >= box->property("minimum").toDouble()
           && value <= box->property("maximum").toDouble()
           && (point < 0 || text.size() - point - 1 <= decimals);
}

QValidator::State NumberEntry::widen(QValidator::State state, const QString& input) const
{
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
    if (box->hasFocus() && typedNumber(edit->displayText(), typed) && typed == value)
        return cleaned(edit->displayText());
    return QString();
}

QString NumberEntry::limitText(double value) const
{
    const int decimals = fractional ? box->property("decimals").toInt() : 0;
    return box->property("prefix").toString() + box->locale().toString(value, 'f', decimals)
           + box->property("suffix").toString();
}

bool NumberEntry::refuseUnfit()
{
    double value = 0;
    const QString text = edit->displayText();
    if (!typedNumber(text, value) || fits(text, value))
        return false;
    const double minimum = box->property("minimum").toDouble();
    const double maximum = box->property("maximum").toDouble();
    if (value < minimum || value > maximum)
        lastRefusal = tr("Not saved: %1 is out of range. Enter a value from %2 to %3.")
                          .arg(cleaned(text), limitText(minimum), limitText(maximum));
    else if (!fractional || box->property("decimals").toInt() == 0)
        lastRefusal = tr("Not saved: %1 is not a whole number.").arg(cleaned(text));
    else
        lastRefusal = tr("Not saved: %1 has more than %2 decimal places.")
                          .arg(cleaned(text))
                          .arg(box->property("decimals").toInt());
    box->setAccessibleDescription(lastRefusal);
    QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), lastRefusal, box);
    return true;
}

void NumberEntry::pauseCommit()
{
    if (!box->hasFocus() || refuseUnfit())
        return;
    double value = 0;
    QString text = edit->displayText();
    int position = edit->cursorPosition();
    // A half-typed number ("0," or "-") waits for the rest of it.
    if (typedNumber(text, value) && box->validate(text, position) == QValidator::Acceptable)
        box->interpretText();
}

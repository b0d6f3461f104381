/*
 * Edits a duration as a time of day counted from midnight. The maximum decides which sections are
 * displayed, and stepBy() works in milliseconds on the section that holds the cursor.
 */
#include "widgets/editors/TimeEdit.h"

namespace {

constexpr int MsPerHour = 3600000;

int stepOfSection(QDateTimeEdit::Section section)
{
    switch (section) {
    case QDateTimeEdit::MSecSection:
        return 100;
    case QDateTimeEdit::SecondSection:
        return 1000;
    case QDateTimeEdit::MinuteSection:
        return 60000;
    case QDateTimeEdit::HourSection:
        return MsPerHour;
    default:
        // A step of zero leaves the time as it is.
        return 0;
    }
}

} // namespace

TimeEdit::TimeEdit(QWidget* parent) : QTimeEdit(parent)
{
    // Both step directions stay enabled at the ends; stepBy clamps.
    setWrapping(true);
}

void TimeEdit::setMaxMsAndAutoFormat(int maxMs, bool withMs)
{
    // With milliseconds, a maximum of 90000 gives "mm:ss.zzz".
    QString format = QStringLiteral("ss");
    if (withMs)
        format += QStringLiteral(".zzz");
    if (maxMs > 0)
        format.prepend(QStringLiteral("mm:"));
    if (maxMs > MsPerHour)
        format.prepend(QStringLiteral("hh:"));
    // Keep maxMs below 86400000, since addMSecs wraps at midnight.
    setMaximumTime(QTime(0, 0).addMSecs(maxMs));
    setDisplayFormat(format);
}

void TimeEdit::setMaxTimeAndAutoFormat(QTime max, bool withMs)
{
    setMaxMsAndAutoFormat(max.isValid() ? max.msecsSinceStartOfDay() : 0, withMs);
}

void TimeEdit::stepBy(int steps)
{
    const int step = stepOfSection(currentSection()) * steps;
    const QTime current = time();
    // Summed as an integer because QTime would wrap below midnight: 5000 ms minus one minute gives
    // -55000, which becomes zero.
    const int sum = current.isValid() ? current.msecsSinceStartOfDay() + step : step;
    if (sum <= 0) {
        setTime(QTime(0, 0));
        return;
    }
    QTime next = current.addMSecs(step);
    if (next > maximumTime())
        next = maximumTime();
    if (next != current)
        setTime(next);
}

#pragma once

#include <QTime>
#include <QTimeEdit>

// A time edit for durations from zero up to a maximum: the format follows the
// maximum, and each section steps by its own unit (milliseconds by 100),
// clamped to zero and the maximum instead of wrapping.
class TimeEdit : public QTimeEdit
{
    Q_OBJECT
public:
    explicit TimeEdit(QWidget* parent = nullptr);

    // "ss", with "mm:" in front for any positive maximum and "hh:" above one hour;
    // ".zzz" appended with milliseconds.
    void setMaxMsAndAutoFormat(int maxMs, bool withMs);
    void setMaxTimeAndAutoFormat(QTime max, bool withMs);

    void stepBy(int steps) override;
};

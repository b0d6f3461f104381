#pragma once

#include "widgets/images/FrameRateCounter.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

// A label with the rate of a FrameRateCounter and a suffix, updated while visible.
class FPSWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(FrameRateCounter* counter READ getCounter WRITE setCounter NOTIFY counterChanged)
public:
    explicit FPSWidget(FrameRateCounter* counter = nullptr, QWidget* parent = nullptr);

    void setCounter(FrameRateCounter* counter);
    FrameRateCounter* getCounter() const { return counter; }
    // Shown from the next rate on.
    void setSuffix(QString suffix);
    QString text() const;

public slots:
    void frameRateChanged(double value);

signals:
    void counterChanged(FrameRateCounter* value);

private:
    // Not owned.
    QPointer<FrameRateCounter> counter;
    QLabel* label = nullptr;
    QString suffix;
};

#pragma once

#include <QWidget>

class QLabel;

// A heart with the heart rate beside it in beats per minute; a grey heart and no
// number while there is no rate.
class HeartRateWidget : public QWidget
{
    Q_OBJECT
public:
    explicit HeartRateWidget(QWidget* parent = nullptr);

    // Below 1: no rate.
    void setHeartRate(int bpm);

    int heartRate() const { return rate; }
    QString text() const;
    bool isBeating() const { return rate >= 1; }

private:
    QLabel* icon = nullptr;
    QLabel* label = nullptr;
    int rate = 0;
};

#pragma once

#include <QWidget>

class QLabel;
class QStackedWidget;

// A heart with the heart rate beside it in beats per minute; a grey heart and no
// number while there is no rate.
class HeartRateWidget : public QWidget
{
    Q_OBJECT
public:
    // Pages of the icon stack.
    enum IconPage { HeartPage = 0, OffPage = 1 };

    explicit HeartRateWidget(QWidget* parent = nullptr);

    int heartRate() const { return rate; }
    QString text() const;
    bool isBeating() const { return rate >= 1; }
    int iconPage() const;

    // The first icon of each list that exists is the one shown.
    static const QStringList HeartIcons;
    static const QStringList OffIcons;

public slots:
    // Below 1: no rate.
    void setHeartRate(int heartRateBPM);

private:
    QStackedWidget* icons = nullptr;
    QLabel* label = nullptr;
    int rate = 0;
};

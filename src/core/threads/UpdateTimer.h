#pragma once

#include <QObject>

#include <cstdint>

class QTimer;

// Debouncer: a burst of start() requests gives one update(), postponed by each
// request only until maxUpdates requests have arrived, so a steady stream still
// yields an update at a bounded delay.
class UpdateTimer : public QObject
{
    Q_OBJECT
public:
    UpdateTimer(uint8_t timeout, uint8_t maxUpdates, QObject* parent = nullptr);

    void setTimeout(uint8_t timeout);
    void setMaxUpdates(uint8_t maxUpdates);

    QObject* getInfoObject() const { return infoObject; }
    void setInfoObject(QObject* object) { infoObject = object; }
    int getInfoValue() const { return infoValue; }
    void setInfoValue(int value) { infoValue = value; }

signals:
    void update();

public slots:
    void start();
    void cancel();

private slots:
    void timerTimeout();
    void restartTimer();

private:
    void init();

    QTimer* timer = nullptr;
    uint8_t maxUpdates;
    uint8_t pendingUpdates = 0;
    uint8_t timeout;
    int infoValue = 0;
    QObject* infoObject = nullptr;
};

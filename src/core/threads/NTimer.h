#pragma once

#include <QTimer>

// A QTimer that reports named stops and its destruction to debug output, so
// timer life cycles of devices and plots can be followed in the log.
class NTimer : public QTimer
{
    Q_OBJECT
public:
    explicit NTimer(QObject* parent = nullptr);
    ~NTimer() override;

public slots:
    void start(int msec);
    void start();
    void stop();
};

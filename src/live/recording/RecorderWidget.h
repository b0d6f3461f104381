#pragma once

#include "core/connections/ConnectionHelper.h"
#include "display/device/AbstractDeviceActivatedWidget.h"

#include <QLabel>
#include <QPointer>
#include <QString>

#include <functional>

class QPushButton;
class QTimer;

// The record button of a live page: a flat toggle that shows a record icon while idle and
// a stop icon with the elapsed time ("mm:ss", hours in front from one hour on) while
// recording. A click toggles the state and announces it; the page can also switch it from
// code without the announcements, so it follows a recording started or stopped elsewhere.
// Only the button follows the device-activated flag. The button is as wide from the start as
// the longest time it shows, so the time running on never moves it.
class RecorderWidget : public AbstractDeviceActivatedWidget
{
    Q_OBJECT
public:
    static constexpr int RefreshMs = 200;
    static inline const QString RecordIcon = QStringLiteral(":/resources/icons/record.svg");
    static inline const QString StopIcon = QStringLiteral(":/resources/icons/stop-record.svg");

    explicit RecorderWidget(QWidget* parent = nullptr);
    ~RecorderWidget() override;

    bool isRecording() const { return recording; }
    // Seconds since the last switch to recording, whatever the state now.
    double elapsedSeconds() const;

    QPushButton* recordButton() const { return button; }
    // The video frames the recording lost, whole, on a line of its own; hidden while none
    // are. It stands under the button unless the owner puts it elsewhere: never in the
    // button's row, where its coming would move the button the user aims at.
    QLabel* droppedFramesLabel() const { return dropLabel; }
    QTimer* refreshTimer() const { return timer; }
    // Milliseconds since the epoch; the arrival clock (ArrivalClock::nowUs) unless a test
    // sets another.
    void setClock(std::function<qint64()> clock);
    // The running recording began at this time of the clock, before the switch: the
    // elapsed time counts from the record's start.
    void setStartTime(qint64 ms);
    // While onStartRecord or onStopRecord is announced: when the user made the click (or
    // key press) that toggled the button, on ArrivalClock::nowUs; -1 for a switch that no
    // input made. A starved GUI thread reaches a click late, and the record starts or stops
    // when it was made.
    qint64 askedUs() const { return toggleAskedUs; }
    // Switches and announces it as a click made at askedUs (ArrivalClock::nowUs; -1: none)
    // would.
    void switchAsAsked(bool on, qint64 askedUs);

public slots:
    void start(bool on, bool emitSignals);
    void start(bool on) { start(on, true); }
    void start() { start(true, true); }
    void stop() { start(false, true); }
    // Shows the video frames lost so far; a new recording starts with none.
    void setDroppedFrames(int dropped, int offered);

signals:
    void onStartRecord();
    void onStopRecord();

protected:
    void applyDeviceActivated(bool on) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshElapsed();
    void refreshIcon();
    void reserveWidth();

    ConnectionHelper connections{QString()};
    bool recording = false;
    qint64 startTime = 0;
    qint64 toggleAskedUs = -1;
    QTimer* timer = nullptr;
    QPushButton* button = nullptr;
    QPointer<QLabel> dropLabel;
    std::function<qint64()> now;
};

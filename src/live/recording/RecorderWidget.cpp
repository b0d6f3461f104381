#include "live/recording/RecorderWidget.h"

#include "core/text/TextHelper.h"
#include "video/codec/VideoRecorder.h"
#include "widgets/buttons/NPushButton.h"
#include "widgets/factories/UIHelper.h"
#include "widgets/theme/StyleHelper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace {

const QString IdleText = QStringLiteral("00:00");

// Shared by every recorder, translated again whenever one is made.
struct RecorderTexts
{
    QString start;
    QString stop;
};

RecorderTexts& texts()
{
    static RecorderTexts shared;
    return shared;
}

qint64 wallClock()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

RecorderWidget::RecorderWidget(QWidget* parent)
    : AbstractDeviceActivatedWidget(parent), now(wallClock)
{
    texts().start = QCoreApplication::translate("Generic", "Start record");
    texts().stop = QCoreApplication::translate("Generic", "Stop record");

    timer = new QTimer(this);
    timer->setInterval(RefreshMs);
    connections << connect(timer, &QTimer::timeout, this, &RecorderWidget::refreshElapsed,
                           Qt::DirectConnection);

    button = UIHelper::btn(RecordIcon, IdleText, texts().start, QSize(24, 24));
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 0; text-align: left }"));
    button->setFlat(true);
    connect(button, &QPushButton::clicked, this, [this] { start(!recording, true); });
    // The factory keeps the record icon on theme changes; this runs after it and shows
    // the icon of the current state.
    StyleHelper::Link(button, [this] { refreshIcon(); }, false);

    setContentsMargins(0, 0, 0, 0);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    dropLabel = new QLabel(this);
    dropLabel->setStyleSheet(QStringLiteral("QLabel { color: #E04040 }"));
    dropLabel->hide();
    layout->addWidget(dropLabel);
}

RecorderWidget::~RecorderWidget()
{
    timer->stop();
}

void RecorderWidget::setClock(std::function<qint64()> clock)
{
    now = clock ? std::move(clock) : std::function<qint64()>(wallClock);
}

double RecorderWidget::elapsedSeconds() const
{
    return double(now() - startTime) / 1000.0;
}

void RecorderWidget::start(bool on, bool emitSignals)
{
    if (on == recording)
        return;
    recording = on;
    button->setText(IdleText);
    if (on) {
        setDroppedFrames(0, 0);
        startTime = now();
        timer->start();
        if (emitSignals)
            emit onStartRecord();
    } else {
        timer->stop();
        if (emitSignals)
            emit onStopRecord();
    }
    button->setText(IdleText);
    refreshIcon();
}

void RecorderWidget::setDroppedFrames(int dropped, int offered)
{
    dropLabel->setVisible(dropped > 0);
    dropLabel->setText(dropped > 0 ? VideoRecorder::droppedFramesText(dropped, offered)
                                   : QString());
}

void RecorderWidget::refreshIcon()
{
    button->setIcon(StyleHelper::ColoredIcon(recording ? StopIcon : RecordIcon,
                                             QStringLiteral("#FFF"), QStringLiteral("#303030")));
    button->setToolTip(recording ? texts().stop : texts().start);
}

void RecorderWidget::refreshElapsed()
{
    if (!recording)
        return;
    button->setText(TextHelper::TimeToText(double(now() - startTime) / 1000.0, false));
}

void RecorderWidget::applyDeviceActivated(bool on)
{
    button->setEnabled(on);
}

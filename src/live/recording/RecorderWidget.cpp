#include "live/recording/RecorderWidget.h"

#include "core/platform/ArrivalClock.h"
#include "core/text/TextHelper.h"
#include "video/codec/VideoRecorder.h"
#include "widgets/buttons/NPushButton.h"
#include "widgets/factories/UIHelper.h"
#include "widgets/input/ClickMoment.h"
#include "widgets/theme/StyleHelper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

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

// Only the time since the start is shown: on the arrival clock, which a wall clock set
// meanwhile does not move, and which the start is given on.
qint64 arrivalClockMs()
{
    return ArrivalClock::nowUs() / 1000;
}

} // namespace

RecorderWidget::RecorderWidget(QWidget* parent)
    : AbstractDeviceActivatedWidget(parent), now(arrivalClockMs)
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
    button->setAccessibleName(texts().start);
    button->installEventFilter(this);
    const ClickMoment* clickMoment = new ClickMoment(button);
    connect(button, &QPushButton::clicked, this,
            [this, clickMoment] { switchAsAsked(!recording, clickMoment->madeUs()); });
    // The factory keeps the record icon on theme changes; this runs after it and shows
    // the icon of the current state.
    StyleHelper::Link(button, [this] { refreshIcon(); }, false);

    setContentsMargins(0, 0, 0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    dropLabel = new QLabel(this);
    dropLabel->setTextFormat(Qt::PlainText);
    dropLabel->setWordWrap(true);
    QLabel* notice = dropLabel;
    // A red that reads on the panels of either theme.
    StyleHelper::Link(notice, [notice] {
        const bool dark = StyleHelper::ThemeColor(QStringLiteral("--n-bg"), Qt::white).lightness()
                          < 128;
        notice->setStyleSheet(QStringLiteral("QLabel { color: %1 }")
                                  .arg(dark ? QStringLiteral("#FF7A7A")
                                            : QStringLiteral("#B3261E")));
    }, true);
    dropLabel->hide();
    layout->addWidget(dropLabel);
    reserveWidth();
}

RecorderWidget::~RecorderWidget()
{
    timer->stop();
}

void RecorderWidget::setClock(std::function<qint64()> clock)
{
    now = clock ? std::move(clock) : std::function<qint64()>(arrivalClockMs);
}

void RecorderWidget::setStartTime(qint64 ms)
{
    if (recording)
        startTime = ms;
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

void RecorderWidget::switchAsAsked(bool on, qint64 askedUs)
{
    toggleAskedUs = askedUs;
    start(on, true);
    toggleAskedUs = -1;
}

void RecorderWidget::setDroppedFrames(int dropped, int offered)
{
    if (!dropLabel)
        return;
    dropLabel->setText(dropped > 0 ? VideoRecorder::droppedFramesText(dropped, offered)
                                   : QString());
    dropLabel->setVisible(dropped > 0);
}

void RecorderWidget::reserveWidth()
{
    // Times up to a hundred hours; the button keeps the width of the longest from the start.
    const QString shown = button->text();
    button->ensurePolished();
    button->setText(QStringLiteral("00:00:00"));
    const int widest = button->sizeHint().width();
    button->setText(shown);
    button->setMinimumWidth(widest);
}

bool RecorderWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == button
        && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        reserveWidth();
    return AbstractDeviceActivatedWidget::eventFilter(watched, event);
}

void RecorderWidget::refreshIcon()
{
    button->setIcon(StyleHelper::ColoredIcon(recording ? StopIcon : RecordIcon,
                                             QStringLiteral("#FFF"), QStringLiteral("#303030")));
    button->setToolTip(recording ? texts().stop : texts().start);
    // The button shows the time recorded; a screen reader names what it does.
    button->setAccessibleName(button->toolTip());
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

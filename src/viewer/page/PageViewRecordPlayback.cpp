// One time axis for every source of a record: its length, the position applied to every
// graphic and player, playback by a 40 ms timer or by the first video, the steps, and the
// navigator of the annotations.

#include "viewer/page/PageViewRecord.h"

#include "core/text/TextHelper.h"
#include "frame/experiment/ExperimentInfo.h"
#include "video/player/VideoPlayer.h"
#include "viewer/graphic/OfflineSignalGraphic.h"
#include "widgets/layout/NScrollViewer.h"
#include "widgets/properties/DirectJumpSlider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

constexpr int PlaybackIntervalMs = 40;

// The rows of the annotation navigator, made only as they scroll into view: a day-long
// record has thousands of annotations, and making a row costs two styled buttons. Every
// row has the height of the first, so the list keeps its full length from the start.
class NavigatorRows : public QWidget
{
public:
    NavigatorRows(const QMap<qint64, QString>& annotations, QScrollArea* area,
                  std::function<void(double)> seek)
        : area(area), seek(std::move(seek))
    {
        setContentsMargins(0, 0, 0, 0);
        times.reserve(annotations.size());
        texts.reserve(annotations.size());
        for (auto it = annotations.cbegin(); it != annotations.cend(); ++it) {
            times << it.key();
            texts << it.value();
        }
        rows.resize(std::size_t(times.size()), nullptr);
        // One sheet for all rows: a sheet of its own per button costs a style each.
        setStyleSheet(QStringLiteral("QPushButton { text-align: left; }"
                                     " QPushButton#accent2 { text-align: right; }"));
    }

    // The width of the widest row: the time and the longest text, with the buttons'
    // padding measured on the first row. The first marks decide; a day of them would take
    // long to measure.
    int wantedWidth()
    {
        QWidget* first = row(0);
        const QList<QPushButton*> buttons = first->findChildren<QPushButton*>();
        if (buttons.size() < 2)
            return first->sizeHint().width();
        const QFontMetrics metrics = buttons[1]->fontMetrics();
        int widest = 0;
        for (qsizetype i = 0; i < std::min<qsizetype>(texts.size(), MeasuredMarks); ++i)
            widest = std::max(widest, metrics.horizontalAdvance(texts[i]));
        const int padding = buttons[1]->sizeHint().width() - metrics.horizontalAdvance(texts[0]);
        const QMargins margins = first->layout()->contentsMargins();
        return margins.left() + margins.right() + buttons[0]->sizeHint().width() + padding
               + widest;
    }

    // Once in the list, so the rows take the look of where they are shown.
    void fill()
    {
        measure();
        area->viewport()->installEventFilter(this);
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this,
                [this] { materialise(); });
        materialise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            materialise();
        return QWidget::eventFilter(watched, event);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
        materialise();
    }

    // Another font or style may change the height of a row.
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (rowHeight > 0 && area && area->viewport()->isAncestorOf(this)
            && (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)) {
            measure();
            place();
            materialise();
        }
    }

private:
    void measure()
    {
        QWidget* first = row(0);
        rowHeight = std::max(1, first->sizeHint().height());
        setMinimumWidth(first->minimumSizeHint().width());
        setFixedHeight(rowHeight * int(rows.size()));
    }

    void place()
    {
        for (int i = 0; i < int(rows.size()); ++i) {
            if (rows[std::size_t(i)])
                rows[std::size_t(i)]->setGeometry(0, i * rowHeight, width(), rowHeight);
        }
    }

    // Rows of a screen's height around the shown part; a list not laid out yet (its tab
    // in the back) gets the rows a tall screen would show.
    void materialise()
    {
        // Taken out of the list, the rows are about to go.
        if (rowHeight == 0 || !area || !area->viewport()->isAncestorOf(this))
            return;
        const int viewTop = std::max(0, -mapTo(area->viewport(), QPoint(0, 0)).y());
        const int viewHeight = std::max(area->viewport()->height(), MinimumViewHeight);
        const int first = std::max(0, viewTop / rowHeight - Margin);
        const int last = std::min(int(rows.size()) - 1,
                                  (viewTop + viewHeight) / rowHeight + Margin);
        for (int i = first; i <= last; ++i)
            row(i);
    }

    QWidget* row(int index)
    {
        QWidget*& made = rows[std::size_t(index)];
        if (made)
            return made;
        const double seconds = times.at(index) / 1000.0;
        made = new QWidget(this);
        made->setContentsMargins(0, 0, 0, 0);
        auto* layout = new QHBoxLayout(made);
        layout->setContentsMargins(2, 0, 0, 0);
        layout->setSpacing(0);
        const QString shownTime = TextHelper::TimeToText(seconds, false);
        auto* time = new QPushButton(shownTime);
        // A screen reader says what the time belongs to, not a bare "00:01".
        const QString where = PageViewRecord::tr("Annotation at %1").arg(shownTime);
        time->setAccessibleName(where);
        time->setAccessibleDescription(texts.at(index));
        time->setObjectName(QStringLiteral("accent2"));
        time->setFlat(true);
        time->setMinimumWidth(35);
        time->setCursor(Qt::PointingHandCursor);
        // A button would take "&" for a shortcut mark.
        auto* text = new QPushButton(QString(texts.at(index)).replace(QLatin1Char('&'),
                                                                      QLatin1String("&&")));
        text->setAccessibleDescription(where);
        text->setFlat(true);
        text->setMinimumWidth(50);
        text->setCursor(Qt::PointingHandCursor);
        for (QPushButton* button : {time, text})
            connect(button, &QPushButton::clicked, this, [this, seconds] { seek(seconds); });
        layout->addWidget(time, 0);
        layout->addWidget(text, 100);
        chainInOrder(index, time, text);
        made->setGeometry(0, index * rowHeight, width(), std::max(1, rowHeight));
        made->show();
        return made;
    }

    // Tab goes through the rows in their order, whichever of them were made first.
    void chainInOrder(int index, QPushButton* time, QPushButton* text)
    {
        QWidget* before = nullptr;
        for (int i = index - 1; i >= 0 && !before; --i) {
            if (rows[std::size_t(i)])
                before = rows[std::size_t(i)]->findChildren<QPushButton*>().value(1);
        }
        for (int i = index + 1; i < int(rows.size()) && !before; ++i) {
            if (rows[std::size_t(i)])
                before = rows[std::size_t(i)]->findChildren<QPushButton*>().value(0)
                             ->previousInFocusChain();
        }
        if (before)
            setTabOrder(before, time);
        setTabOrder(time, text);
    }

    static constexpr int MinimumViewHeight = 1200;
    static constexpr qsizetype MeasuredMarks = 1000;
    static constexpr int Margin = 8;

    QPointer<QScrollArea> area;
    std::function<void(double)> seek;
    QList<qint64> times;
    QStringList texts;
    std::vector<QWidget*> rows;
    int rowHeight = 0;
};

} // namespace

void PageViewRecord::setDuration(double seconds)
{
    double length = seconds;
    if (experiment && experiment->getMaxDuration() > 0)
        length = std::min(experiment->getMaxDuration(), length);
    duration = std::ceil(std::max(0.0, length));
    positionSlider->setMaximum(int(duration * 1000));
    positionSlider->setEnabled(duration > 0);
    durationLabel->setText(TextHelper::TimeToText(duration, false));
    for (OfflineSignalGraphic* graphic : std::as_const(graphics))
        graphic->setDurationSeconds(duration);
    setPlaying(false);
    setPos(0, true);
}

void PageViewRecord::setPos(double seconds, bool mediaToo)
{
    const double x = std::clamp(seconds, 0.0, duration);
    for (OfflineSignalGraphic* graphic : std::as_const(graphics))
        graphic->setPosition(x);
    positionSlider->setValue(int(x * 1000));
    backButton->setEnabled(x > 0);
    forwardButton->setEnabled(x < duration);
    if (mediaToo) {
        for (NCV::VideoPlayer* player : std::as_const(videoPlayers)) {
            player->pause();
            player->setPosition(qint64(x * 1000));
        }
    }
}

void PageViewRecord::advanceStep(int seconds)
{
    if (seconds == 0)
        return;
    setPos(std::clamp(positionSlider->value() / 1000.0 + seconds, 0.0, duration), true);
}

void PageViewRecord::nextStep()
{
    advanceStep(1);
}

void PageViewRecord::prevStep()
{
    advanceStep(-1);
}

void PageViewRecord::play()
{
    setPlaying(true);
}

void PageViewRecord::pause()
{
    const bool stopsPlayback = playing;
    setPlaying(false);
    // The videos may have decoded past what the page has heard of yet: they go back to
    // the page's position, so that frame, slider and signals show one moment.
    if (stopsPlayback)
        setPos(positionSlider->value() / 1000.0, true);
}

void PageViewRecord::setPlaying(bool play)
{
    playbackConnections.clear();
    if (play && playRequested) {
        playing = true;
        if (!playTimer) {
            playTimer = new QTimer(this);
            playTimer->setInterval(PlaybackIntervalMs);
            connect(playTimer, &QTimer::timeout, this, &PageViewRecord::playbackTick);
        }
        lastTickMs = now();
        // The first video that loaded (by path) keeps the time; the others play along. A
        // video that could not be opened keeps no time, so then the timer does.
        NCV::VideoPlayer* leader = nullptr;
        for (NCV::VideoPlayer* player : std::as_const(videoPlayers)) {
            if (player->duration() > 0) {
                leader = player;
                break;
            }
        }
        if (leader) {
            playbackConnections << connect(
                leader, &NCV::VideoPlayer::positionChanged, this,
                [this](qlonglong ms) {
                    // A position queued before a pause must not move the page after it.
                    if (playing)
                        setPos(ms / 1000.0, false);
                },
                Qt::QueuedConnection);
        } else {
            playTimer->start();
        }
        for (NCV::VideoPlayer* player : std::as_const(videoPlayers))
            player->play();
    } else {
        playing = false;
        for (NCV::VideoPlayer* player : std::as_const(videoPlayers))
            player->pause();
        if (playTimer)
            playTimer->stop();
    }
    playButton->setVisible(!playing && duration > 0);
    pauseButton->setVisible(playing && duration > 0);
}

void PageViewRecord::playbackTick()
{
    if (!playing)
        return;
    // Measured on the wall clock, so a late tick catches up instead of slowing down.
    const qint64 current = now();
    const double x = (positionSlider->value() + current - lastTickMs) / 1000.0;
    setPos(x, true);
    if (x >= duration)
        setPlaying(false);
    lastTickMs = current;
}

void PageViewRecord::fillNavigator()
{
    navigatorList->clear();
    navigatorWidth = 0;
    if (annotations.isEmpty()) {
        navigatorList->setPlaceholderText(tr("No annotations"), Qt::AlignCenter,
                                          Qt::AlignCenter,
                                          QStringLiteral("NScrollViewerPlaceholder"), 16);
        return;
    }
    auto* rows = new NavigatorRows(annotations, navigatorList->getScrollArea(),
                                   [this](double seconds) { setPos(seconds); });
    navigatorList->add(rows);
    rows->fill();
    navigatorWidth = rows->wantedWidth();
}

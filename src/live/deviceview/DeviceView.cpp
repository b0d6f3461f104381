/*
 * Shows one device's live data as panes side by side in a splitter, with a row of controls lying
 * over their top. createViews builds the panes and records their processor connections in
 * viewConnections, so that clearViews can cut and dispose of them together when the device
 * changes. Signal blocks are pushed into the plots, whereas the spectrum, rhythm and index panes
 * read the processor's latest results when told of new ones. A timer refreshes the data rate and
 * battery, and layout changes lead to one deferred pass that fits pane widths and moves the
 * spectrum below the controls. When the processor dies, detachProcessor takes the panes down but
 * leaves the view itself.
 */
#include "live/deviceview/DeviceView.h"

#include "analysis/indices/CustomBCIAlgorithm.h"
#include "analysis/rhythm/RhythmConstants.h"
#include "core/settings/NTSettings.h"
#include "devices/AbstractDevice.h"
#include "devices/DataCounter.h"
#include "devices/processing/DeviceProcessor.h"
#include "devices/processing/DeviceSettings.h"
#include "display/controls/SignalScaleWidget.h"
#include "display/controls/VisualMontageSelectorButton.h"
#include "display/device/BatteryWidget.h"
#include "display/device/HeartRateWidget.h"
#include "display/headmap/QualityHead.h"
#include "display/plot/SignalGraphic.h"
#include "display/rhythms/BaseRhythmsViewer.h"
#include "display/spectrum/BaseSpectrumViewerWidget.h"
#include "frame/studio/AbstractStudioModel.h"
#include "widgets/charts/SimpleGraphic.h"
#include "widgets/factories/UIHelper.h"
#include "widgets/menus/MenuButton.h"
#include "widgets/properties/PropertyListControl.h"
#include "widgets/theme/StyleHelper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QTimer>

#include <algorithm>

namespace {

// Weights, not pixels: ShareSizes turns them into widths, giving the signals pane twice the width
// of another pane.
constexpr int SignalsShare = 100;
constexpr int OtherShare = 50;
constexpr int ViewMinimumWidth = 100;
const QString MeditationSeries = QStringLiteral("meditation");
const QString ConcentrationSeries = QStringLiteral("concentration");

// A series as the legend names it: the two built-in indices as their gauges do, a
// user-defined index by the name its author gave.
QString seriesTitle(const QString& name)
{
    if (name == MeditationSeries)
        return QualityHead::MeditationTitle();
    if (name == ConcentrationSeries)
        return QualityHead::ConcentrationTitle();
    return name;
}

} // namespace

DeviceView::DeviceView(DeviceProcessor* value, QWidget* parent)
    : AbstractDeviceView(value, parent),
      enabledViews({SignalsView, SpectrumView, QualityView, RhythmsView})
{
    // The base leaves the processor null when it has no device. The view then stays empty, with
    // its widgets and timer unset, which is why the public setters test their pointers.
    if (!processor || !processor->device())
        return;

    // The control row has to exist before createViews runs, because createGraphic inserts the
    // montage button into its layout. The event filter reports when the row moves, resizes, shows
    // or hides.
    controls = new QWidget();
    controls->setContentsMargins(0, 0, 0, 0);
    controls->installEventFilter(this);
    controlsLayout = new QHBoxLayout(controls);
    controlsLayout->setContentsMargins(0, 0, 0, 0);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    createViews();

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    setContentsMargins(0, 0, 0, 0);

    settingsMenu = new MenuButton(QIcon(), QString());
    settingsMenu->setContentsMargins(0, 0, 0, 0);
    settingsMenu->setFlat(true);
    updateTitle();
    if (DeviceSettings* settings = processor->settings()) {
        connections << connect(settings, &DeviceSettings::changedTitle, this,
                               &DeviceView::updateTitle, Qt::QueuedConnection);
        settingsMenu->addWidgetToMenu(
            new PropertyListControl(settings, QString(), PropertyListControl::ViewAll));
    }

    dataRate = new QLabel();
    dataRate->setContentsMargins(0, 0, 0, 0);
    battery = new BatteryWidget();
    battery->setLevel(-1);
    battery->setVisible(processor->device()->hasBattery());

    header = new QHBoxLayout();
    header->setContentsMargins(4, 4, 4, 4);
    header->setSpacing(2);
    header->addStretch(1);
    header->addWidget(controls, 0, Qt::AlignRight | Qt::AlignTop);
    controlsLayout->addWidget(battery, 100, Qt::AlignRight | Qt::AlignVCenter);
    controlsLayout->addWidget(settingsMenu, 0, Qt::AlignRight | Qt::AlignVCenter);
    controlsLayout->addWidget(dataRate, 0, Qt::AlignCenter);

    // The grid holds only the header. The splitter is in no layout and is stretched over the whole
    // view by resizeEvent, so the header lies on top of the panes, and the stretch of the empty
    // row below keeps it at the upper edge.
    grid->addLayout(header, 0, 0, Qt::AlignTop);
    grid->setRowStretch(1, 100);

    // Queued, so the sizes are read after the splitter has finished the move, and the splitter is
    // tested again at that point.
    controlConnections << connect(
        splitter, &QSplitter::splitterMoved, this,
        [this] {
            if (splitter)
                emit splitterResized(splitter->sizes());
        },
        Qt::QueuedConnection);
    controlConnections << connect(splitter, &QSplitter::splitterMoved, this,
                                  &DeviceView::scheduleHeaderClear);

    timer = new QTimer(this);
    timer->setInterval(HeaderIntervalMs);
    connections << connect(timer, &QTimer::timeout, this, &DeviceView::updateHeader);
    timer->start();

    updateViewVisibility();

    // Not kept in `connections`: the base clears those when the processor dies, before
    // this handler would run.
    connect(processor, &DeviceProcessor::destroyed, this, &DeviceView::detachProcessor,
            Qt::DirectConnection);
    // The direct call rebuilds the panes for the changed device before the processor's emitting
    // code goes on. New panes know nothing of the chosen views, so the visibility has to be
    // applied after them.
    connections << connect(
        processor, &DeviceProcessor::deviceUpdated, this,
        [this] {
            createViews();
            updateViewVisibility();
        },
        Qt::DirectConnection);
}

DeviceView::~DeviceView()
{
    // Signals are cut and the timer stopped before the panes go, so no handler runs against a
    // half-dismantled view.
    connections.clear();
    controlConnections.clear();
    if (timer)
        timer->stop();
    clearViews();
    processor = nullptr;
}

SignalGraphic* DeviceView::graphic() const
{
    return trace;
}

SignalGraphic* DeviceView::accGraphic() const
{
    return overlay;
}

HeartRateWidget* DeviceView::heartRateWidget() const
{
    return heartRate;
}

SimpleGraphic* DeviceView::algsGraphic() const
{
    return algsChart;
}

QLabel* DeviceView::algsLegendLabel() const
{
    return algsLegend;
}

VisualMontageSelectorButton* DeviceView::montageButton() const
{
    return montage;
}

SignalScaleWidget* DeviceView::scaleWidget() const
{
    return scale;
}

void DeviceView::setViews(const QStringList& names)
{
    // Choosing views only shows or hides panes. createViews builds them whatever the choice is, so
    // switching one on needs no rebuild.
    enabledViews = names;
    updateViewVisibility();
}

void DeviceView::setSplitterSizes(const QList<int>& sizes)
{
    if (splitter)
        splitter->setSizes(sizes);
}

QList<int> DeviceView::splitterSizes() const
{
    return splitter ? splitter->sizes() : QList<int>();
}

void DeviceView::setSpeed(float millimetresPerSecond)
{
    if (trace)
        trace->setSpeed(millimetresPerSecond);
    if (overlay)
        overlay->setSpeed(millimetresPerSecond);
}

void DeviceView::setYScale(float unitsPerMm)
{
    if (!trace)
        return;
    trace->setYScale(unitsPerMm);
    // The overlay starts its sweep again so that both sweeps stay aligned.
    if (overlay)
        overlay->restartSweep();
}

void DeviceView::setAccYScale(float unitsPerMm)
{
    if (!overlay)
        return;
    overlay->setYScale(unitsPerMm);
    if (trace)
        trace->restartSweep();
}

void DeviceView::setAntialiasing(bool on)
{
    if (trace)
        trace->setAntialiasing(on);
    if (overlay)
        overlay->setAntialiasing(on);
}

void DeviceView::showScaleWidget(bool show)
{
    if (!show) {
        if (scale)
            scale->hide();
        return;
    }
    if (!processor || !processor->settings())
        return;
    // Made on the first request and kept afterwards: hiding leaves the control in the layout with
    // its connection, and the next call only shows it again.
    if (!scale) {
        scale = new SignalScaleWidget(processor->settings(), QString(),
                                      QStringLiteral("VisualYScale"));
        controlsLayout->addWidget(scale, 0, Qt::AlignCenter);
        controlConnections << connect(scale, &SignalScaleWidget::yscaleChanged, this,
                                      [this] {
                                          if (scale)
                                              setYScale(scale->yScale());
                                      });
    }
    scale->show();
    // Applied on each show, since a plot made by createGraphic starts at a scale of 4 and not at
    // the control's value.
    setYScale(scale->yScale());
}

void DeviceView::restartTimer()
{
    if (!timer)
        return;
    timer->stop();
    timer->start();
}

void DeviceView::stopTimer()
{
    if (timer)
        timer->stop();
}

void DeviceView::detachProcessor()
{
    // This runs while the processor is being destroyed, so nothing here may call into it. The
    // connections go first, then the timer and the panes that would otherwise ask it for data.
    connections.clear();
    controlConnections.clear();
    if (timer)
        timer->stop();
    clearViews();
    // The settings editors write into the processor's settings, which go with it.
    if (settingsMenu)
        settingsMenu->clear();
    UIHelper::DisposeLater(scale);
    scale = nullptr;
    processor = nullptr;
}

void DeviceView::updateTitle()
{
    if (!processor || !processor->device() || !processor->settings() || !settingsMenu)
        return;
    QString text = processor->device()->name();
    const QString userTitle = processor->settings()->getTitle();
    if (!userTitle.isEmpty())
        text += QStringLiteral(" [") + userTitle + QLatin1Char(']');
    settingsMenu->setText(text);
}

void DeviceView::updateHeader()
{
    if (!processor) {
        qDebug() << "NO PROCESSOR";
        return;
    }
    AbstractDevice* device = processor->device();
    if (!device) {
        qDebug() << "NO DEVICE";
        return;
    }
    // The theme's link colour: the light blue of the dark theme fades on a light one.
    const QString colour =
        StyleHelper::ThemeValue(QStringLiteral("--n-link-text"), QStringLiteral("#0CF"));
    // The rate is rounded to whole numbers, so 249.7 reads "250 Hz". With the loss counters
    // switched on, 3 lost and 1 bad-link packets make it "250 Hz -3p -1m".
    QString text = QStringLiteral("<span style=\"color: ") + colour + QStringLiteral("\">")
                   + QString::number(device->dataRate(), 'f', 0) + QLatin1Char(' ')
                   + QCoreApplication::translate("Generic", "Hz") + QStringLiteral("</span>");
    const AbstractStudioModel* model = AbstractStudioModel::instance();
    // Without a model or its settings the counters stay off, as they do while the setting has not
    // been stored.
    const bool showLost = model && model->settings()
                          && model->settings()
                                 ->getValue(QStringLiteral("ShowLostPackets"), false)
                                 .toBool();
    if (showLost && device->dataCounter()) {
        const DataCounter* counter = device->dataCounter();
        // A negative count is left out altogether, while zero is shown as "-0p". The bad-link
        // count below follows the same rule.
        if (counter->lostPacketCount >= 0)
            text += QStringLiteral(" <span style=\"color: red\">-")
                    + QString::number(counter->lostPacketCount) + QStringLiteral("p</span>");
        if (counter->badLinkPacketCount >= 0)
            text += QStringLiteral(" <span style=\"color: orange\">-")
                    + QString::number(counter->badLinkPacketCount) + QStringLiteral("m</span>");
    }
    dataRate->setText(text);
    battery->setLevel(device->batteryLevel());
}

// Qt opens a widget without a parent as a window of its own; the override turns such a request
// into hiding.
void DeviceView::setVisible(bool visible)
{
    // A view that no page holds has nowhere to show.
    AbstractDeviceView::setVisible(parentWidget() ? visible : false);
}

void DeviceView::resizeEvent(QResizeEvent* event)
{
    // No layout manages the splitter, so it follows the size of the view only through this line.
    if (splitter)
        splitter->setFixedSize(size());
    AbstractDeviceView::resizeEvent(event);
    scheduleHeaderClear();
}

// Splits a width by weight. Shares of 100, 50, 50, 50 and 50 add up to 300, so 900 pixels become
// 300 and four times 150. Division rounds down: 1000 pixels give 333 and four times 166, three
// short of the whole. Without a width or a positive sum the shares come back unchanged, and
// QSplitter takes them as relative weights.
QList<int> DeviceView::ShareSizes(const QList<int>& shares, int width)
{
    int sum = 0;
    for (int share : shares)
        sum += share;
    if (width <= 0 || sum <= 0)
        return shares;
    QList<int> sizes;
    for (int share : shares)
        sizes.append(width * share / sum);
    return sizes;
}

void DeviceView::createViews()
{
    // The method serves the first build and each rebuild; clearing first keeps the connections of
    // the old panes from adding up with the new ones.
    clearViews();
    // Silences the splitter until the method returns, so a rebuild is not reported as a move of
    // the handles. That still holds while viewCreated is being handled; the view's own signals are
    // not blocked.
    const QSignalBlocker blocker(splitter);
    // The order is the order of the panes from left to right. The signals pane also has to precede
    // the quality pane, because createGraphic makes the heart rate widget that is handed to the
    // head. The null entry stands for createHeadWidget, whose arguments do not fit the builders'
    // signature.
    const QList<QPair<QString, QWidget* (DeviceView::*)()>> builders = {
        {SignalsView, &DeviceView::createGraphic},
        {SpectrumView, &DeviceView::createSpectrums},
        {RhythmsView, &DeviceView::createRhythms},
        {QualityView, nullptr},
        {AlgsView, &DeviceView::createAlgs},
    };
    QList<int> shares;
    for (const auto& [name, build] : builders) {
        QWidget* widget = build ? (this->*build)()
                                : createHeadWidget(processor, &viewConnections, true, this,
                                                   heartRate, false);
        // A builder without a device gives null; it then adds neither a pane nor a share, which
        // keeps the two in step.
        if (!widget)
            continue;
        viewWidgets.insert(name, widget);
        splitter->addWidget(widget);
        shares.append(name == SignalsView ? SignalsShare : OtherShare);
        if (name == SignalsView)
            widget->setMinimumWidth(ViewMinimumWidth);
    }
    splitter->setSizes(ShareSizes(shares, width()));
    // Sent after the default sizes are set, so a listener can replace them. The first build
    // happens inside the constructor, before anyone can be connected.
    emit viewCreated();
}

void DeviceView::clearViews()
{
    // The connections go before the widgets they feed. A call already queued may still be
    // delivered, which is why the handlers for signal blocks hold guarded pointers.
    viewConnections.clear();
    for (QWidget* widget : std::as_const(viewWidgets))
        UIHelper::DisposeLater(widget);
    viewWidgets.clear();
    UIHelper::DisposeLater(heartRate);
    UIHelper::DisposeLater(overlay);
    UIHelper::DisposeLater(algsChart);
    // The trace and the legend are children of their containers and go with them, so only the
    // pointers are reset. From here on the null tests in the setters and in updateAlgs make those
    // calls do nothing.
    algsLegend = nullptr;
    trace = nullptr;
    overlay = nullptr;
    heartRate = nullptr;
    algsChart = nullptr;
}

void DeviceView::updateViewVisibility()
{
    for (auto it = viewWidgets.cbegin(); it != viewWidgets.cend(); ++it)
        it.value()->setVisible(isShown(it.key()));
    scheduleHeaderClear();
}

bool DeviceView::eventFilter(QObject* watched, QEvent* event)
{
    // The legend's names are shortened to the width the view has.
    if (watched == algsLegend && event->type() == QEvent::Resize) {
        // The label still has to handle the resize itself, so the event is passed on.
        updateAlgsLegend();
        return false;
    }
    // Events of the control row and the spectrum viewer arrive here; a change to either can alter
    // how far they overlap.
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
        scheduleHeaderClear();
        break;
    default:
        break;
    }
    return AbstractDeviceView::eventFilter(watched, event);
}

void DeviceView::scheduleHeaderClear()
{
    // Layouts settle after the events that move things; look once they have.
    if (headerClearPending)
        return;
    // The flag merges a burst of events into one pass: ten moves in one turn of the event loop
    // queue a single call.
    headerClearPending = true;
    QMetaObject::invokeMethod(this, &DeviceView::keepHeaderClear, Qt::QueuedConnection);
}

void DeviceView::fitViewsToWidth()
{
    // Five views of 100 pixels do not fit a view of a narrow window: rather than push the
    // last ones out of sight, each shown view gives up some of its minimum width.
    if (!splitter)
        return;
    QList<QWidget*> shown;
    // isHidden tells whether a pane was hidden on purpose. isVisible would also be false for a
    // chosen pane while the window itself is not on screen.
    for (int i = 0; i < splitter->count(); ++i) {
        if (!splitter->widget(i)->isHidden())
            shown.append(splitter->widget(i));
    }
    if (shown.isEmpty())
        return;
    // Five panes with handles of 5 pixels in a view of 420 leave (420 - 20) / 5 = 80 pixels each.
    // At 1000 pixels the result of 196 is capped at 100, and a view narrower than its handles
    // gives 0 instead of a negative width.
    const int handles = int(shown.size() - 1) * splitter->handleWidth();
    const int each = std::clamp((width() - handles) / int(shown.size()), 0, ViewMinimumWidth);
    for (QWidget* widget : std::as_const(shown))
        widget->setMinimumWidth(each);
    // createAlgs gives the chart a minimum width of its own inside the container, so it has to
    // shrink together with the pane.
    if (algsChart)
        algsChart->setMinimumWidth(each);
}

void DeviceView::keepHeaderClear()
{
    // Reset before any work, so a resize caused by the new widths can ask for another pass. The
    // widths depend only on the view, the handles and the number of shown panes, so a repeated
    // pass sets the same values.
    headerClearPending = false;
    fitViewsToWidth();
    auto* viewer = qobject_cast<BaseSpectrumViewerWidget*>(viewWidgets.value(SpectrumView));
    if (!viewer || !controls)
        return;
    // Both rectangles are mapped into the view's coordinates, as the two widgets have different
    // parents. A hidden control row counts as an empty rectangle and leaves the offset at 0.
    const QRect taken = controls->isVisible()
                            ? QRect(controls->mapTo(this, QPoint(0, 0)), controls->size())
                            : QRect();
    const QRect area(viewer->mapTo(this, QPoint(0, 0)), viewer->size());
    int offset = 0;
    // Only a control row that overlaps the spectrum horizontally pushes it down. A row at y = 4
    // that is 24 high has its bottom at 27, since QRect counts the last pixel inside; with the
    // viewer at y = 0 the offset becomes 27 + 3 = 30. Further apart it never falls below 0.
    if (!taken.isEmpty() && taken.left() <= area.right() && taken.right() >= area.left())
        offset = std::max(0, taken.bottom() + 3 - area.top());
    viewer->setTopOffset(offset);
}

void DeviceView::feed(SignalGraphic* plot, const QList<QList<float>>& block)
{
    // Blocks that arrive while the signals pane is not shown are dropped, not stored, so the plot
    // has no data for that time.
    if (plot && isShown(SignalsView))
        plot->addData(block);
}

QWidget* DeviceView::createGraphic()
{
    if (!processor || !processor->device())
        return nullptr;
    AbstractDevice* device = processor->device();
    const QStringList names = device->channelNames();

    auto* plot = new SignalGraphic();
    plot->setChannels(names);
    plot->setSamplingRate(device->samplingRate());
    plot->setSpeed(30);
    plot->setYScale(4);
    plot->setSecondsLabels(true);
    // A click on the traces takes the keyboard from a scale field, as on a record.
    plot->setFocusPolicy(Qt::ClickFocus);
    // A single channel with "EMG" in its name is drawn without a label. value(0) gives an empty
    // text when the device names no channel, so the test also holds for an empty list.
    if (device->channelCount() == 1 && names.value(0).contains(QLatin1String("EMG")))
        plot->setShowChannelNames(false);
    trace = plot;
    // The block is delivered later, when the plot may have been replaced. The guarded pointer is
    // null once the old plot is deleted, and feed then ignores the block.
    const QPointer<SignalGraphic> target = plot;
    viewConnections << connect(
        processor, &DeviceProcessor::dataReady, this,
        [this, target](QList<QList<float>> block) { feed(target, block); },
        Qt::QueuedConnection);
    viewConnections << connect(
        processor, &DeviceProcessor::onAddAnnotation, this,
        [target](QString text) {
            if (target)
                target->drawAnnotation(text, -1);
        },
        Qt::QueuedConnection);

    auto* container = new QWidget();
    container->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QGridLayout(container);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(plot, 0, 0);

    if (device->channelCount() >= 2) {
        // The montage button belongs to the control row and outlives the plots, so it is made once
        // and pointed at each new plot. A device with fewer than two channels only hides it. Index
        // 0 keeps it in front of the battery, even when it is first needed in a later rebuild.
        if (!montage) {
            montage = new VisualMontageSelectorButton();
            controlsLayout->insertWidget(0, montage);
        }
        montage->setGraphic(plot);
        montage->setChannelNames(names);
        montage->show();
    } else if (montage) {
        montage->hide();
    }

    // The widget shares the grid cell of the plot and sits in its lower left corner. Without an
    // ECG it stays null, and the head pane is given that null.
    if (processor->hasECG()) {
        heartRate = new HeartRateWidget();
        heartRate->setContentsMargins(0, 0, 0, 16);
        grid->addWidget(heartRate, 0, 0, Qt::AlignLeft | Qt::AlignBottom);
    }

    // The motion plot covers the traces in the same cell, so it is transparent and lets mouse
    // events through to them. It has three channels, or six with gyros, and the same speed as the
    // traces so that both sweep alike.
    if (device->hasAccelerometer()) {
        auto* motion = new SignalGraphic();
        QStringList axes = {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")};
        if (device->hasGyros())
            axes << QStringLiteral("gX") << QStringLiteral("gY") << QStringLiteral("gZ");
        motion->setChannels(axes);
        motion->setSamplingRate(100);
        motion->setSpeed(30);
        motion->setYScale(4);
        motion->setTransparent(true);
        motion->setAttribute(Qt::WA_TransparentForMouseEvents);
        overlay = motion;
        const QPointer<SignalGraphic> motionTarget = motion;
        viewConnections << connect(processor, &DeviceProcessor::accDataReady, this,
                                   [this, motionTarget](QList<QList<float>> block) {
                                       feed(motionTarget, block);
                                   });
        grid->addWidget(motion, 0, 0);
    }

    // clearViews has reset the overlay before this build, so it is null here unless the block
    // above has just made one. The theme handler therefore tests each plot.
    const QPointer<SignalGraphic> motion = overlay;
    StyleHelper::Link(plot, [target, motion] {
        for (SignalGraphic* g : {target.data(), motion.data()}) {
            if (!g)
                continue;
            g->setColor(SignalGraphic::BackgroundColor,
                        StyleHelper::ThemeColor("--n-bg", QColor(0xFF, 0xFF, 0xFF)));
            g->setColor(SignalGraphic::GridLineColor,
                        StyleHelper::ThemeColor("--n-grid-line", QColor(0xE0, 0xE0, 0xE0)));
            g->setColor(SignalGraphic::SubGridLineColor,
                        StyleHelper::ThemeColor("--n-grid-sub-line", QColor(0xE0, 0xE0, 0xE0)));
            g->setColor(SignalGraphic::TimeGridColor,
                        StyleHelper::ThemeColor("--n-grid-time", QColor(0xB9, 0xB9, 0xB9)));
            g->setColor(SignalGraphic::ChannelTextColor,
                        StyleHelper::ThemeColor("--n-text", Qt::black));
            g->setColor(SignalGraphic::TimeTextColor,
                        StyleHelper::ThemeColor("--n-grid-time-text", QColor(0x66, 0x66, 0x66)));
        }
    });
    return container;
}

// EEG is shown up to 62.5 Hz whatever the sampling rate is. Other signals go up to half their
// rate, the highest frequency sampling can represent, kept between 10 and 250: a rate of 200 gives
// 100, 1000 is cut to 250, and 10 is raised from 5 to 10.
float DeviceView::SpectrumRange(bool isEEG, float samplingRate)
{
    if (isEEG)
        return 62.5f;
    return std::max(std::min(samplingRate / 2, 250.0f), 10.0f);
}

void DeviceView::updateSpectrumRange(BaseSpectrumViewerWidget* viewer)
{
    if (!processor || !processor->device())
        return;
    viewer->setMaxFrequency(SpectrumRange(processor->isEEG(), processor->device()->samplingRate()));
    viewer->setSamplingRate(processor->device()->samplingRate());
}

QWidget* DeviceView::createSpectrums()
{
    if (!processor || !processor->device())
        return nullptr;
    auto* viewer = new BaseSpectrumViewerWidget();
    viewer->setTopOffset(0);
    viewer->setMinimumWidth(ViewMinimumWidth);
    viewer->installEventFilter(this);
    viewer->setChannelNames(processor->device()->channelNames());
    viewer->setShowRhythms(false);
    viewer->setFrequencyStep(float(processor->frequencyStep()));
    updateSpectrumRange(viewer);
    viewConnections << connect(
        processor, &DeviceProcessor::newSpectrumData, viewer,
        [this, viewer] {
            // The signal carries no data. The latest spectra are fetched on delivery, so a delayed
            // call still draws the newest ones, and a pane that is not shown costs no redraw.
            if (!processor || !isShown(SpectrumView))
                return;
            viewer->setSpectra(processor->lastSpectrums());
            // Repeated with each spectrum, so a sampling rate or EEG state that has changed since
            // the pane was built is picked up.
            updateSpectrumRange(viewer);
        },
        Qt::QueuedConnection);
    // A disposed viewer lives on until the event loop deletes it; the view may be gone.
    const QPointer<DeviceView> self = this;
    StyleHelper::Link(viewer, [self, viewer] {
        const QColor line = StyleHelper::ThemeColor("--n-grid-line", QColor(0xE0, 0xE0, 0xE0));
        viewer->setTextColor(StyleHelper::ThemeColor("--n-text", Qt::black));
        viewer->setSubTextColor(StyleHelper::ThemeColor("--n-sub-text", Qt::black));
        viewer->setAxisColor(line);
        viewer->setValueGridColor(line);
        viewer->setFrequencyGridColor(
            StyleHelper::ThemeColor("--n-grid-sub-line", QColor(0xE0, 0xE0, 0xE0)));
        viewer->setBackgroundColor(StyleHelper::ThemeColor("--n-bg", Qt::white));
        if (self && self->processor)
            viewer->setUseChannelBrushes(self->processor->isEEG());
    });
    return viewer;
}

QWidget* DeviceView::createRhythms()
{
    if (!processor || !processor->device())
        return nullptr;
    auto* viewer = new BaseRhythmsViewer();
    viewer->setTopOffset(0);
    viewer->setMinimumWidth(ViewMinimumWidth);
    viewer->setChannelNames(processor->device()->channelNames());
    viewConnections << connect(
        processor, &DeviceProcessor::newRhythmsData, viewer,
        [this, viewer] {
            // As with the spectrum, the values are read on delivery and skipped while the pane is
            // not shown; the next signal after it appears fills it.
            if (processor && isShown(RhythmsView))
                viewer->setValues(processor->lastRhythms());
        },
        Qt::QueuedConnection);
    StyleHelper::Link(viewer, [viewer] {
        viewer->setTextColor(StyleHelper::ThemeColor("--n-text", Qt::black));
        viewer->setValueTextColor(StyleHelper::ThemeColor("--n-sub-text", Qt::black));
        viewer->setBackgroundColor(StyleHelper::ThemeColor("--n-bg", Qt::white));
        viewer->setBaseLineColor(
            StyleHelper::ThemeColor("--n-grid-line", QColor(0xE0, 0xE0, 0xE0)));
        viewer->setSeparatorColor(
            StyleHelper::ThemeColor("--n-grid-sub-line", QColor(0xE0, 0xE0, 0xE0)));
        viewer->update();
    });
    return viewer;
}

QWidget* DeviceView::createHeadWidget(DeviceProcessor* processor, ConnectionHelper* connections,
                                      bool concentrationFirst, QWidget* parent,
                                      HeartRateWidget* heartRateWidget, bool keepBackground)
{
    return QualityHead::Create(processor, connections, concentrationFirst, parent,
                               heartRateWidget, keepBackground);
}

QWidget* DeviceView::createAlgs()
{
    if (!processor || !processor->device())
        return nullptr;
    auto* container = new QWidget();
    // The header row lies over the top of the view.
    container->setContentsMargins(0, 32, 0, 0);
    auto* grid = new QGridLayout(container);
    grid->setContentsMargins(0, 0, 0, 0);

    auto* chart = new SimpleGraphic(QString());
    chart->setBackgroundColor(Qt::transparent);
    // Only the starting range: updateAlgs replaces the upper end with the top of the history on
    // each update.
    chart->setFixedYRange(0, 100);
    chart->setVerticalPointTickScale(10);
    chart->setHorizontalPointTickScale(float(algsTickScale));
    chart->setMinimumWidth(ViewMinimumWidth);
    grid->addWidget(chart, 0, 0);
    algsChart = chart;
    auto* legend = new QLabel();
    legend->setObjectName(QStringLiteral("algsLegend"));
    legend->setTextFormat(Qt::RichText);
    legend->setContentsMargins(4, 0, 4, 2);
    legend->setStyleSheet(QStringLiteral("font-size: 11px"));
    // The chart's own minimum width decides; the legend fits itself into it.
    legend->setMinimumWidth(0);
    legend->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    grid->addWidget(legend, 1, 0);
    grid->setRowStretch(0, 1);
    // A resize of the label leads through eventFilter to updateAlgsLegend, which shortens the
    // names again for the new width.
    legend->installEventFilter(this);
    algsLegend = legend;
    StyleHelper::Link(chart, [chart] {
        QPen pen(StyleHelper::ThemeColor("--n-grid-line", QColor(0x77, 0x77, 0x77)));
        pen.setDashPattern({4, 4});
        chart->setGridPen(pen);
        chart->setTextColor(StyleHelper::MainColor());
        chart->update();
    });
    viewConnections << connect(
        processor, &DeviceProcessor::deviceUpdated, this,
        [this] {
            history.clear();
            if (algsChart)
                algsChart->clear();
        },
        Qt::DirectConnection);
    // Direct, so the results are read while the processor is still in the call that announced
    // them.
    viewConnections << connect(processor, &DeviceProcessor::newCustomAlgsReady, this,
                               &DeviceView::updateAlgs, Qt::DirectConnection);
    return container;
}

void DeviceView::updateAlgsLegend()
{
    if (!algsLegend || !algsChart)
        return;
    // The style sheet's font size takes effect on polishing; measuring before that would use the
    // metrics of another font.
    algsLegend->ensurePolished();
    const QFontMetrics metrics = algsLegend->fontMetrics();
    const QString markText(QChar(0x25A0));
    // The width left for a name after its square and a space. With 120 pixels inside the margins
    // and 12 for the mark, names are cut to 108. When nothing is left, as before the first layout,
    // the full name is used.
    const int room = algsLegend->contentsRect().width() - metrics.horizontalAdvance(markText + ' ');
    QStringList entries;
    for (int i = 0; i < history.size(); ++i) {
        const QColor color = algsChart->getGraphicColor(i);
        const QString mark = color.isValid()
                                 ? QStringLiteral("<span style=\"color:%1\">&#9632;</span>&nbsp;")
                                       .arg(color.name())
                                 : QString();
        const QString title = seriesTitle(history.series[i].first);
        // The name is shortened first and escaped afterwards. The other way round, the cut could
        // fall inside an entity such as &lt; and the measured width would include its letters.
        entries << mark
                       + (room > 0 ? metrics.elidedText(title, Qt::ElideRight, room) : title)
                             .toHtmlEscaped();
    }
    const QString text = entries.join(QStringLiteral("<br>"));
    // A new text may change the label's height, and the resulting resize leads back here. Setting
    // only a different text ends that circle.
    if (algsLegend->text() != text)
        algsLegend->setText(text);
}

void DeviceView::updateAlgs()
{
    // While the pane is not shown nothing is recorded, so the curves continue later without points
    // for that time.
    if (!isShown(AlgsView) || !processor || !algsChart)
        return;
    const QList<CustomBCIAlgorithm*> indices = processor->customAlgorithms();
    // The history holds the two built-in indices followed by the user-defined ones: three of those
    // make five series. A different count starts the history and the chart afresh.
    if (history.size() != indices.size() + 2) {
        QStringList names = {MeditationSeries, ConcentrationSeries};
        for (CustomBCIAlgorithm* index : indices)
            names.append(index->name());
        history.reset(names);
        algsChart->clear();
        algsChart->setGraphicColor(MeditationColor, 0);
        algsChart->setGraphicColor(ConcentrationColor, 1);
        const QList<QPair<QString, QString>> colors = processor->customColors();
        // The first two places belong to the built-in indices, so the user-defined index i has
        // series number i + 2 in both the history and the chart.
        for (qsizetype i = 0; i < indices.size(); ++i) {
            const QString name = indices[i]->name();
            const auto entry = std::find_if(colors.cbegin(), colors.cend(),
                                            [&name](const QPair<QString, QString>& pair) {
                                                return pair.first == name;
                                            });
            // Without a colour of its own the series keeps the chart's default pen.
            const QColor color(entry != colors.cend() ? entry->second : QString());
            if (color.isValid())
                algsChart->setGraphicColor(color, int(i) + 2);
        }
        // Comes after the colours are set, because the legend's squares take theirs from the
        // chart.
        updateAlgsLegend();
    }

    const QMap<QString, double> results = processor->customResults();
    for (int i = 0; i < history.size(); ++i) {
        const QString& name = history.series[i].first;
        // A result stored under the series' name wins, also over a built-in index of that name. A
        // series without any result gets 0, so each one grows by one value per update and they all
        // stay aligned in time.
        float value = 0;
        if (results.contains(name))
            value = float(results.value(name));
        else if (name == MeditationSeries)
            value = processor->meditation().level;
        else if (name == ConcentrationSeries)
            value = processor->concentration().level;
        history.append(i, value);
    }
    // The top is read after the new values are in, so the range already takes them into account.
    algsChart->setFixedYRange(0, history.top());
    algsChart->setMultiPoints(history.values(), true);
}

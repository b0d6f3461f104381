/*
 * Builds the head map for one processor and wires it so that later signals keep it current. Signal
 * quality goes to the head's markers, the two meta indices go to gauges stacked in its content
 * widget, and the heart rate goes to the head and a separate widget. All connections use the head
 * as context object, so they end with it, and they are queued, so the slots run from the head's
 * event loop even if the processor emits in another thread.
 */
#include "display/headmap/QualityHead.h"

#include "core/connections/ConnectionHelper.h"
#include "devices/AbstractDevice.h"
#include "devices/processing/DeviceProcessor.h"
#include "display/device/HeartRateWidget.h"
#include "display/headmap/HeadEEGWidget.h"
#include "widgets/charts/GaugeWidget.h"
#include "widgets/theme/StyleHelper.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QVBoxLayout>

// Translated at each call, so the result follows the translators installed at that moment, whereas
// Create sets a gauge's title just once.
QString QualityHead::MeditationTitle()
{
    return QCoreApplication::translate("QualityHead", "Meditation");
}

QString QualityHead::ConcentrationTitle()
{
    return QCoreApplication::translate("QualityHead", "Concentration");
}

QWidget* QualityHead::Create(DeviceProcessor* processor, ConnectionHelper* connections,
                             bool concentrationFirst, QWidget* parent,
                             HeartRateWidget* heartRateWidget, bool keepBackground)
{
    if (!processor)
        return nullptr;
    auto* head = new HeadEEGWidget(parent);
    AbstractDevice* device = processor->device();
    if (!device)
        return head;
    auto keep = [connections](const QMetaObject::Connection& connection) {
        if (connections)
            *connections << connection;
    };

    head->setMinimumSize(100, 100);
    head->setChannelNames(device->channelNames());
    // The order matters: six channels pick the headband and other counts the classic view, then an
    // ECG processor overrides either with the heart.
    head->setHeadView(device->channelCount() == 6 ? HeadEEGWidget::Band
                                                  : HeadEEGWidget::Classic1020);
    if (processor->hasECG())
        head->setHeadView(HeadEEGWidget::Heart);
    head->setShowValues(false);

    if (processor->isEEG()) {
        auto* meditation = new GaugeWidget();
        meditation->setObjectName(MeditationGauge);
        meditation->setBarColor(QColor(0x77, 0xCC, 0x22));
        meditation->setTitle(MeditationTitle());
        auto* concentration = new GaugeWidget();
        concentration->setObjectName(ConcentrationGauge);
        concentration->setBarColor(QColor(0xCC, 0x33, 0x00));
        concentration->setTitle(ConcentrationTitle());
        // Adding the gauges to this layout makes the content widget their parent, which is why
        // they are created without one.
        auto* gauges = new QVBoxLayout(head->contentWidget());
        gauges->setContentsMargins(10, 10, 10, 10);
        gauges->setSpacing(0);
        gauges->addWidget(concentrationFirst ? concentration : meditation, 100);
        gauges->addWidget(concentrationFirst ? meditation : concentration, 100);
        keep(QObject::connect(processor, &DeviceProcessor::newSignalQuality, head,
                              [head](QList<int> quality) { head->setValues(quality); },
                              Qt::QueuedConnection));
        // A queued call may still be delivered after the processor is destroyed, so the slot
        // checks this guarded pointer before reading the indices.
        const QPointer<DeviceProcessor> source = processor;
        keep(QObject::connect(
            processor, &DeviceProcessor::newMetaIndexReady, head,
            [source, meditation, concentration] {
                if (!source)
                    return;
                meditation->setValue(source->meditation().level);
                concentration->setValue(source->concentration().level);
            },
            Qt::QueuedConnection));
    }

    if (processor->hasECG() && heartRateWidget) {
        // Guarded because this widget may be deleted while the head lives on. It receives whole
        // beats, so 72.8 reaches it as 72 and the head as 72.8.
        const QPointer<HeartRateWidget> heart = heartRateWidget;
        keep(QObject::connect(
            processor, &DeviceProcessor::heartRateUpdated, head,
            [head, heart](float bpm) {
                head->setHeartRate(bpm);
                if (heart)
                    heart->setHeartRate(int(bpm));
            },
            Qt::QueuedConnection));
    }

    if (!keepBackground)
        StyleHelper::Instance()->setStyledBackground(head, "--n-bg", Qt::transparent);
    return head;
}


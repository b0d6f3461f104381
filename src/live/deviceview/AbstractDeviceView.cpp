/*
 * Ties a painted panel to a device's processor. The device's name and receiver id are copied at
 * construction, so both can still be read after the processor is destroyed; the title's bracketed
 * part needs the live settings.
 */
#include "live/deviceview/AbstractDeviceView.h"

#include "devices/AbstractDevice.h"
#include "devices/processing/DeviceProcessor.h"
#include "devices/processing/DeviceSettings.h"
#include "widgets/theme/StyleHelper.h"

AbstractDeviceView::AbstractDeviceView(DeviceProcessor* value, QWidget* parent)
    : NRectangle(QColor(0x22, 0x22, 0x22), parent)
{
    // Leaves the processor null for a null processor or one without a device; DeviceView's
    // constructor tests for exactly that.
    if (!value || !value->device())
        return;
    processor = value;
    name = value->device()->name();
    receiver = value->device()->receiverId();
    StyleHelper::Link(this, [this] {
        setBackground(StyleHelper::ThemeColor("--n-idle-bg", QColor(0x22, 0x22, 0x22)));
    });
    // The view is the context: a view deleted first takes the connection with it.
    connect(value, &DeviceProcessor::destroyed, this, [this] {
        connections.clear();
        controlConnections.clear();
        processor = nullptr;
    }, Qt::DirectConnection);
}

DeviceProcessor* AbstractDeviceView::deviceProcessor() const
{
    return processor;
}

QString AbstractDeviceView::title() const
{
    QString text = name;
    if (processor && processor->settings()) {
        const QString userTitle = processor->settings()->getTitle();
        if (!userTitle.isEmpty())
            text += QStringLiteral(" [") + userTitle + QLatin1Char(']');
    }
    return text;
}

#pragma once

#include "core/connections/ConnectionHelper.h"
#include "widgets/layout/NRectangle.h"

#include <QPointer>
#include <QString>

class DeviceProcessor;

// A painted panel bound to one device's processing chain. It forgets the chain when the
// chain is destroyed, so a view never reaches a deleted processor.
class AbstractDeviceView : public NRectangle
{
    Q_OBJECT
public:
    AbstractDeviceView(DeviceProcessor* processor, QWidget* parent = nullptr);

    // The device name, followed by " [title]" when the device's settings carry a title.
    QString title() const;

    DeviceProcessor* deviceProcessor() const;
    QString deviceName() const { return name; }
    QString receiverId() const { return receiver; }

protected:
    // Null without a processor, or once the processor is gone.
    QPointer<DeviceProcessor> processor;
    // The processor's and the timer's connections.
    ConnectionHelper connections;
    // The splitter's and the scale control's connections.
    ConnectionHelper controlConnections;
    QString name;
    QString receiver;
};

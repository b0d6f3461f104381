#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QPointer>
#include <QPushButton>
#include <QString>

class AbstractDevice;

// One assigned device in a receiver panel: the assigned name with an icon for the
// connection state, and model, firmware and battery in the tooltip. Disabled until the
// receiver reports the device; then bound to it and following its signals.
class AbstractDeviceButton : public QPushButton
{
    Q_OBJECT
public:
    explicit AbstractDeviceButton(QWidget* parent = nullptr);
    ~AbstractDeviceButton() override;

    // Shows the name and disables the button until a device is bound.
    void setDeviceName(const QString& name);
    // The bound device's name, else the assigned one.
    QString deviceName() const;
    // Null unbinds and leaves text, icon and tooltip as they were.
    void setDevice(AbstractDevice* device);
    AbstractDevice* device() const;
    // The state whose icon is shown (NOT_CONNECTED before any).
    int shownState() const { return iconState; }

public slots:
    void manageConnection();
    void updateTooltip();

private:
    QString name;
    QPointer<AbstractDevice> bound;
    ConnectionHelper connections;
    int iconState = -1;
};

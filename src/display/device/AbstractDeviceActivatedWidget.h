#pragma once

#include <QWidget>

// Base of controls that are usable only while a device is active. By default it
// just enables or disables itself (and with it its children).
class AbstractDeviceActivatedWidget : public QWidget
{
    Q_OBJECT
public:
    explicit AbstractDeviceActivatedWidget(QWidget* parent = nullptr);

    bool isDeviceActivated() const { return activated; }

public slots:
    virtual void setDeviceActivated(bool activated);

protected:
    virtual void applyDeviceActivated(bool activated);

private:
    bool activated = false;
};

/*
 * Stores the new state before calling the virtual applyDeviceActivated, so an override that reads
 * isDeviceActivated already sees it.
 */
#include "display/device/AbstractDeviceActivatedWidget.h"

AbstractDeviceActivatedWidget::AbstractDeviceActivatedWidget(QWidget* parent)
    : QWidget(parent)
{
}

void AbstractDeviceActivatedWidget::setDeviceActivated(bool value)
{
    activated = value;
    applyDeviceActivated(value);
}

void AbstractDeviceActivatedWidget::applyDeviceActivated(bool value)
{
    setEnabled(value);
}

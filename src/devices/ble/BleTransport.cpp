/*
 * Gives callers the installed transport, or else a platform transport built on first use and kept
 * until exit.
 */
#include "devices/ble/BleTransport.h"

#include "devices/ble/QtBleTransport.h"

namespace {

BleTransport* installed = nullptr;

} // namespace

BleTransport* BleTransport::Current()
{
    if (installed)
        return installed;
    static QtBleTransport platform;
    return &platform;
}

void BleTransport::setCurrent(BleTransport* transport)
{
    installed = transport;
}

/*
 * Holds the one process-wide set of waits, built at the first call.
 */
#include "devices/dongle/DongleWaits.h"

DongleWaits& DongleWaits::Current()
{
    static DongleWaits waits;
    return waits;
}

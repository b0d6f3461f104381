#include "support/TestMain.h"
#include "support/TrackerBatteryTest.h"

// Whatever moves before the animal, however large the animal is, at whatever rate and
// rhythm its frames come.
class TestTrackerBattery : public TrackerBatteryTest
{
public:
    TestTrackerBattery() : TrackerBatteryTest({"first", "sizes", "rates"}) {}
};

TARVEX_TEST_MAIN(TestTrackerBattery)

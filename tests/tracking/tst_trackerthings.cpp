#include "support/TestMain.h"
#include "support/TrackerBatteryTest.h"

// Things in the arena besides the animal (its first place, other movers, hands, lids,
// objects set down), the animal hidden in a nest box while the light changes, and frames
// that come through compression.
class TestTrackerThings : public TrackerBatteryTest
{
public:
    TestTrackerThings() : TrackerBatteryTest({"things", "hidden", "compression"}) {}
};

TARVEX_TEST_MAIN(TestTrackerThings)

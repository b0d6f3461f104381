#include "support/TestMain.h"
#include "support/TrackerBatteryTest.h"

// An animal put into the arena, by a hand or not, followed from the moment it is seen at any
// pace and however long it sits; covered by a hand or a lid, resting on a shimmering floor,
// hidden while something else is slid across or light travels over the floor; with frames
// lost as a loaded computer loses them and at any rate.
class TestTrackerPace : public TrackerBatteryTest
{
public:
    TestTrackerPace() : TrackerBatteryTest({"paces", "sits", "dropped", "covered"}) {}
};

TARVEX_TEST_MAIN(TestTrackerPace)

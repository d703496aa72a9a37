// The simulator's own settings from the environment, read when it first starts: this program
// sets them before its first call into the library.
#include "SimTestSupport.h"

#include <cstdlib>

namespace {

const bool g_settingsInPlace = [] {
    setenv("TOLVEX_SIM_AUTOPILOT", "1", 1);
    setenv("TOLVEX_SIM_NOTIFY", "thread", 1);
    return true;
}();

TEST(EnvironmentSettings, AutopilotSwipesFromTheSimulatorsThreadOnceOpen)
{
    ASSERT_TRUE(g_settingsInPlace);
    NotificationRecorder &recorder = NotificationRecorder::Instance();
    recorder.Register();
    ASSERT_EQ(TolvexOpenDevice(""), 0);

    ASSERT_TRUE(recorder.WaitForCardData(2));
    TolvexSimReset();
    EXPECT_EQ(recorder.Device()[0].state, TOLVEX_DEVICE_CONNECTED);
    EXPECT_NE(recorder.Device()[0].thread, TolvexSimCurrentThread()) << "notify thread";
    EXPECT_NE(recorder.CardData()[0].thread, TolvexSimCurrentThread());
}

} // namespace

// A Windows program that uses Tolvex.dll as any client would, through its import library: the
// reader functions, a notification on the caller's and on the simulator's thread with a call back
// into the library, and the control pipe. Prints each failed check and exits non-zero.
#include "Check.h"
#include "SimPipeClient.h"
#include "TolvexSim.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" int32_t ProductIdSeenFromC(void);

namespace {

struct Seen
{
    int32_t state;
    uint64_t thread;
    std::string pan; // read back from inside the notification
};
std::vector<Seen> g_deviceStates;
std::vector<Seen> g_cardDataStates;

void TOLVEX_CALL OnDeviceState(DeviceState state)
{
    g_deviceStates.push_back({state, TolvexSimCurrentThread(), ""});
}

void TOLVEX_CALL OnCardDataState(CardDataState state)
{
    TolvexCardData record;
    std::memset(&record, 0, sizeof record);
    TolvexGetCardData(&record);
    g_cardDataStates.push_back({state, TolvexSimCurrentThread(), std::string(TolvexFieldText(record.PAN))});
}

std::string SendCommand(const char *command)
{
    char response[260] = {};
    const TolvexStatus status =
        TolvexSendCommand(command, static_cast<int32_t>(std::strlen(command)), response, sizeof response);
    return status == 0 ? response : "status " + std::to_string(status);
}

} // namespace

int main()
{
    const uint64_t mainThread = TolvexSimCurrentThread();
    CHECK(TolvexSimReset() == 0);
    CHECK(TolvexDeviceStateChangedNotify(OnDeviceState) == 0);
    CHECK(TolvexCardDataStateChangedNotify(OnCardDataState) == 0);

    // Notified on the caller's thread, inside the call.
    CHECK(TolvexOpenDevice("") == 0);
    CHECK(g_deviceStates.size() == 1 && g_deviceStates[0].state == 1 &&
          g_deviceStates[0].thread == mainThread);
    CHECK_TEXT("TolvexSim 1.0", SendCommand("version"));
    CHECK_TEXT("OK", SendCommand("sim swipe 2"));
    CHECK(g_cardDataStates.size() == 1 && g_cardDataStates[0].state == 1 &&
          g_cardDataStates[0].pan == "555555******4444" && g_cardDataStates[0].thread == mainThread);

    // Notified on the simulator's own thread.
    char reply[260] = {};
    CHECK(TolvexSimControl("notify thread", reply, sizeof reply) == 0 && std::strcmp(reply, "OK") == 0);
    CHECK(TolvexSimSwipeSample(1) == 0);
    CHECK(TolvexSimFlush() == 0);
    CHECK(g_cardDataStates.size() == 2 && g_cardDataStates[1].pan == "411111******1111" &&
          g_cardDataStates[1].thread != mainThread);

    // The control pipe, served by this very process.
    const SimPipeClient pipe;
    CHECK_TEXT("OK", pipe.send("pid 77"));
    CHECK_TEXT("ERROR: unknown simulator command 'bogus'", pipe.send("bogus 1"));
    CHECK_NUMBER(77, ProductIdSeenFromC());

    CHECK(TolvexCloseDevice() == 0);
    CHECK(TolvexSimFlush() == 0);
    CHECK(g_deviceStates.size() == 2 && g_deviceStates[1].state == 0 &&
          g_deviceStates[1].thread != mainThread);

    return CheckSummary();
}

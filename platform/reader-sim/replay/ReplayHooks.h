// Where the replay meets the simulated reader: the reader functions go to the replay while one is
// on, and the "replay" control command (and TOLVEX_SIM_REPLAY as the library starts) turns one on.
#pragma once

#include "SessionReplay.h"
#include "Settings.h"
#include "Simulator.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

namespace tolvexsim::replay {

// TOLVEX_SIM_REPLAY=<file>, with TOLVEX_SIM_REPLAY_MODE (strict, the default, or follow) and
// TOLVEX_SIM_REPLAY_SPEED (a factor, default 1; 0 as fast as the program calls). A file that
// cannot be replayed is reported on `problems`, and every reader function then returns
// kReplayUnusableStatus rather than let the device model stand in unnoticed. Called as the
// simulator starts, before anything else of the replay's.
void StartReplayFromEnvironment(Simulator &simulator, const Environment &environment, std::FILE *problems);

// "replay <file> [strict|follow] [speed <factor>]", "replay off" and "replay status"; nullopt when
// `command` is no replay command. A file that cannot be replayed leaves everything as it was.
std::optional<ControlReply> ReplayControl(Simulator &simulator, std::string_view command);
// The same given through the reader's command channel ("sim replay ...").
std::optional<ControlReply> ReplayChannelCommand(Simulator &simulator, const char *command, int32_t length);

// The replay the reader functions go to; nullptr while the device model answers. `unusable` is
// set when the session asked for at start could not be read.
std::shared_ptr<SessionReplay> ActiveReplay(bool &unusable);

// At unload, before the simulator goes.
void StopReplay();

// The call answered by the replay, or nullopt while the device model answers.
template <typename Call> std::optional<TolvexStatus> Replayed(Call call)
{
    bool unusable = false;
    const std::shared_ptr<SessionReplay> replay = ActiveReplay(unusable);
    if (unusable)
        return kReplayUnusableStatus;
    if (!replay)
        return std::nullopt;
    return call(*replay);
}

} // namespace tolvexsim::replay

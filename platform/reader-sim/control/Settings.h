// The simulator's start-up settings, read from the environment once, when the library starts, and
// handed to the parts that need them. The programs using the library know nothing of them.
#pragma once

#include "ReplayOptions.h"
#include "SecureReader.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvexsim {

// The autopilot's interval when it is just switched "on".
constexpr int32_t kAutopilotDefaultMs = 3000;

// The words of the autopilot and of the notify mode, the same in a setting and in a command:
// "<ms>" above 0, "on" (kAutopilotDefaultMs) or "off" (0); "caller" or "thread" (a
// TOLVEX_SIM_NOTIFY_... mode). nullopt for any other word.
std::optional<int32_t> AutopilotIntervalNamed(std::string_view word);
std::optional<int32_t> NotifyModeNamed(std::string_view word);

struct Settings
{
    // Swipe interval of the autopilot from the start; 0 leaves it off.
    int32_t autopilotMs = 0;
    int32_t notifyMode = 0; // TOLVEX_SIM_NOTIFY_ON_CALLER
    std::string pipeName = "\\\\.\\pipe\\TolvexSim";
    // Where every journal entry is appended too; empty for nowhere.
    std::string journalFile;
    // Control commands separated by ";", run as the library starts.
    std::string startupCommands;
    // The secure reader as TOLVEX_SIM_SECURITY, TOLVEX_SIM_DUKPT_FORM, TOLVEX_SIM_DUKPT_KEY and
    // TOLVEX_SIM_DUKPT_KSN set it up; a reset returns to it.
    SecureReader reader;
    // The session to replay from the start (TOLVEX_SIM_REPLAY, empty for none) and how:
    // TOLVEX_SIM_REPLAY_MODE, _SPEED, _ON_DEPARTURE and _KEY_FILE.
    replay::ReplayRequest replay;
    // Why the replay asked for cannot start ("" when it can): one of its variables is not usable.
    std::string replayProblem;
};

// A variable's value, or null when it is unset: getenv, or a table in tests.
using Environment = std::function<const char *(const char *variable)>;

// Every setting from `environment`. An unset or empty variable leaves the default; an unusable
// value leaves it too and is reported in a line on `problems` (stderr as the library starts),
// without repeating a key's value.
Settings ReadSettings(const Environment &environment, std::FILE *problems);

} // namespace tolvexsim

// How a recorded session is to be replayed, the same whether the replay command or the
// TOLVEX_SIM_REPLAY variables asked for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvexsim::replay {

enum class ReplayMode
{
    Strict,
    Follow
};

struct ReplayOptions
{
    ReplayMode mode = ReplayMode::Strict;
    double speed = 1.0; // 2 plays twice as fast; 0 as fast as the program calls
    // The first departure ends the replay: every later call returns TOLVEX_SIM_STATUS_REPLAY_ENDED.
    bool stopOnDeparture = false;
};

struct ReplayRequest
{
    std::string path;
    ReplayOptions options;
    // The key of commands recorded keyed (TOLVEX_SIM_REPLAY_KEY_FILE); empty: they match by length.
    std::string keyFile;
};

// A speed factor: a decimal number from 0 up (digits with at most one point).
std::optional<double> ParseSpeed(std::string_view text);
// "strict" or "follow", in any case.
std::optional<ReplayMode> ReplayModeNamed(std::string_view word);

} // namespace tolvexsim::replay

#include "ReplayOptions.h"

#include "TextHelpers.h"

#include <algorithm>

namespace tolvexsim::replay {

std::optional<double> ParseSpeed(std::string_view text)
{
    if (text.empty() || text.size() > 12 || std::count(text.begin(), text.end(), '.') > 1 || text == ".")
        return std::nullopt;
    double value = 0;
    double scale = 0;
    for (const char c : text) {
        if (c == '.') {
            scale = 1;
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        if (scale > 0) {
            scale /= 10;
            value += (c - '0') * scale;
        } else {
            value = value * 10 + (c - '0');
        }
    }
    return value;
}

std::optional<ReplayMode> ReplayModeNamed(std::string_view word)
{
    if (tolvex::EqualsIgnoringCase(word, "strict"))
        return ReplayMode::Strict;
    if (tolvex::EqualsIgnoringCase(word, "follow"))
        return ReplayMode::Follow;
    return std::nullopt;
}

} // namespace tolvexsim::replay

// What carrying out a control command replies.
#pragma once

#include <string>

namespace tolvexsim {

struct ControlReply
{
    bool carriedOut;
    std::string text; // "OK..." or "ERROR: ..."
};

} // namespace tolvexsim

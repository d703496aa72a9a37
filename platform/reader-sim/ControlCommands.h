// The simulator's control commands carried out on its parts: every control, whether it came as
// text or through a C function of TolvexSim.h, is a command value carried out here whole under the
// lock. Not journalled.
#pragma once

#include "CommandParser.h"
#include "ControlReply.h"
#include "SimulatorParts.h"

namespace tolvexsim {

class ControlCommands
{
public:
    explicit ControlCommands(SimulatorParts &parts) : parts_(parts) {}

    // A rejected command (`parsed` holds no command) changes nothing and replies with its error.
    ControlReply CarryOut(const ParsedCommand &parsed);
    // The same, for a caller that holds the lock already (a command on the reader's channel).
    ControlReply CarryOutLocked(SimLock &lock, const Command &command);

private:
    void ResetLocked(SimLock &lock);
    std::string JournalListingLocked() const;

    SimulatorParts &parts_;
};

} // namespace tolvexsim

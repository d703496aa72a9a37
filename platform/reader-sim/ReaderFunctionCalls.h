// The reader functions as the simulator serves them: journalled, subject to injected faults, then
// answered by the device model or, while a session is replayed (the replay command,
// TOLVEX_SIM_REPLAY), by the replay. A failing fault still replaces the status of the call the
// replay served, and a fault that writes nothing keeps the replay's outputs from the caller's
// memory.
#pragma once

#include "ControlCommands.h"
#include "SimulatorParts.h"
#include "TolvexFunctions.h"

#include <string>

namespace tolvexsim {

class ReaderFunctionCalls
{
public:
    ReaderFunctionCalls(SimulatorParts &parts, ControlCommands &commands) : parts_(parts), commands_(commands)
    {}

    TOLVEX_READER_FUNCTIONS(TOLVEX_READER_METHOD)

private:
    // Journals a reader-function call and says which fault replaces it.
    Fault Enter(ReaderFunction function, std::string entry);
    // A reader function, journalled and its fault looked up under the lock, then served by the
    // replay when one is on (outside the lock: a replayed call waits for the events recorded before
    // it, which other threads bring), or by `model(lock, fault)` under the same lock. `replay`
    // gets whether it may write into the caller's memory. A call `toSimulator` (a replay command
    // on the reader's channel) goes to the simulator even while a session is replayed.
    template <class Model, class Replay>
    TolvexStatus Call(ReaderFunction function, std::string entry, Model model, Replay replay,
                      bool toSimulator = false);
    // The state and product-id queries: journalled, subject to faults, then a copy of the value
    // `read` gives under the lock into the caller's variable.
    template <class Read, class Replayed>
    TolvexStatus Report(ReaderFunction function, int32_t *out, Read read, Replayed replayed);

    SimulatorParts &parts_;
    ControlCommands &commands_;
};

} // namespace tolvexsim

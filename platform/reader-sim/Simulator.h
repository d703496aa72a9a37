// The simulated reader as one object: its parts behind one fair recursive lock (SimulatorParts),
// the reader functions it serves (ReaderFunctionCalls) and the control commands it carries out
// (ControlCommands), started as the settings say.
#pragma once

#include "CommandParser.h"
#include "ControlCommands.h"
#include "ControlReply.h"
#include "Journal.h"
#include "ReaderFunctionCalls.h"
#include "Settings.h"
#include "SimulatorParts.h"
#include "TolvexFunctions.h"
#include "TolvexSim.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tolvexsim {

class Simulator
{
public:
    // Starts as `settings` say, running their startup commands last; a rejected one is reported
    // on `problems` and the others still run.
    explicit Simulator(const Settings &settings, std::FILE *problems = stderr);
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;
    ~Simulator() { StopReplay(); }

    // Reader functions: journalled, subject to injected faults, answered by the device model or
    // the replay (ReaderFunctionCalls).
    TOLVEX_READER_FUNCTIONS(TOLVEX_READER_METHOD)

    // Control, not journalled: every control, whether it came as text or through a C function of
    // TolvexSim.h, is a command value carried out here whole under the lock. A rejected one
    // (`parsed` holds no command) changes nothing and replies with its error.
    ControlReply CarryOut(const ParsedCommand &parsed) { return commands_.CarryOut(parsed); }
    ControlReply Control(std::string_view command) { return CarryOut(ParseCommand(command)); }

    int32_t JournalCount();
    std::optional<JournalEntry> JournalAt(int32_t index);
    // A line of the simulator's own in the journal, e.g. where a replay departs from its recording.
    void JournalNote(std::string text) { parts_.JournalNote(std::move(text)); }

    // Ends a replay under way and waits for its thread (at unload, before the simulator goes).
    void StopReplay();

    // For library unload: stops the event thread for good and waits for it, unless called on it.
    // Notifications meant for it are dropped from then on.
    void StopEventThread();

    // How many threads are waiting to enter the simulator right now.
    int32_t LockWaiters() const { return parts_.mutex.Waiters(); }

private:
    SimulatorParts parts_;
    ControlCommands commands_{parts_};
    ReaderFunctionCalls calls_{parts_, commands_};
};

} // namespace tolvexsim

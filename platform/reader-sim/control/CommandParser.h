// The simulator's command language, the same whether a command comes from TolvexSimControl, from
// the reader's command channel as "sim <command>", from the control pipe or from
// TOLVEX_SIM_STARTUP: a line becomes a Command value, checked whole, which the simulator then
// carries out under its lock in one go (Simulator::Apply).
#pragma once

#include "Dukpt.h"
#include "FaultTable.h"
#include "SampleCards.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvexsim {

enum class CommandKind
{
    Reset,
    SetDeviceState,
    SetCardDataState,
    SwipeSample,
    SwipeStripe,
    Swipe,
    ChooseSecurityLevel,
    ChooseForm,
    DescribeKeys,
    SetKey,
    SetKsn,
    LoadInitialKey,
    SetProductId,
    SetReply,
    ClearReply,
    SetOverfill,
    SetFault,
    ClearFaults,
    SetNotifyMode,
    SetHoldLock,
    Flush,
    SetAutopilot,
    Storm,
    ListJournal,
    CountJournal,
    ClearJournal,
};

// What to do, with what the command gave: only the members its kind names are meaningful.
struct Command
{
    CommandKind kind = CommandKind::Reset;
    // The state, sample number, product id, notify mode, autopilot interval, storm state
    // changes or fault kind.
    int32_t number = 0;
    // The storm's swipes or the fault's status.
    int32_t second = 0;
    bool on = false;
    ReaderFunction function = ReaderFunction::OpenDevice;
    std::optional<std::string> reply;
    CardSwipe swipe;
    Stripe stripe;
    // The security or DUKPT setting's words, checked by the secure reader when carried out.
    std::vector<std::string> words;
};

struct ParsedCommand
{
    // Empty when the line was rejected.
    std::optional<Command> command;
    // "ERROR: ..." when rejected. Never holds a key, and shows an offending word cut and escaped.
    std::string error;
    // Whether the line is a key command in any form, carried out or not: its text must then never
    // be shown, journalled or echoed.
    bool carriesKey = false;
    // The command's keyword as the language spells it (lower case), empty when there is none: what
    // may be shown of a key command.
    std::string keyword;
};

ParsedCommand ParseCommand(std::string_view line);

// The simulator command in a reader command ("sim", then the command, blanks around either), or
// nullopt when the reader command is not meant for the simulator.
std::optional<std::string_view> SimulatorCommandIn(std::string_view readerCommand);

} // namespace tolvexsim

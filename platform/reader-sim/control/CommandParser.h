// The simulator's command language, the same whether a command comes from TolvexSimControl, from
// the reader's command channel as "sim <command>", from the control pipe or from
// TOLVEX_SIM_STARTUP: a line becomes a Command value, checked whole, which the simulator then
// carries out under its lock in one go (Simulator::CarryOut).
#pragma once

#include "Dukpt.h"
#include "FaultTable.h"
#include "ReplayOptions.h"
#include "SampleCards.h"
#include "TolvexSim.h"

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
    Replay,
    ReplayOff,
    ReplayStatus,
    ListCommands,
};

// What to do, with what the command gave: only the members its kind names are meaningful.
struct Command
{
    CommandKind kind = CommandKind::Reset;
    // SetDeviceState, SetCardDataState: the state to set.
    int32_t state = 0;
    // SwipeSample: the card's number in the deck, from 1, and whether it is read even by a reader
    // that is not connected (as the in-process function does; the text command does not).
    int32_t sampleNumber = 0;
    bool evenWhenNotConnected = false;
    int32_t productId = 0;
    int32_t notifyMode = TOLVEX_SIM_NOTIFY_ON_CALLER;
    // SetAutopilot: the interval between its swipes; 0 stops it.
    int32_t autopilotMs = 0;
    int32_t stormStateChanges = 0;
    int32_t stormSwipes = 0;
    // SetFault: which reader function, the fault's kind (TOLVEX_SIM_FAULT_...) and, for a failing
    // one, the status it returns.
    ReaderFunction faultFunction = ReaderFunction::OpenDevice;
    int32_t faultKind = TOLVEX_SIM_FAULT_NONE;
    TolvexStatus faultStatus = 0;
    // SetOverfill, SetHoldLock.
    bool on = false;
    // SetReply: the reply's bytes; ClearReply: none, back to the canned replies.
    std::optional<std::string> reply;
    CardSwipe swipe;
    Stripe stripe;
    // The security or DUKPT setting's words, checked by the secure reader when carried out.
    std::vector<std::string> words;
    // Replay: the session and how to replay it, checked when carried out.
    replay::ReplayRequest replay;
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

// The commands that take values, built and checked here once, whether the values come from a text
// command or from a C function of TolvexSim.h. Each is rejected, with its reason, when a value is
// out of range. `shownAs` is the value as the text command wrote it, for the rejection.
ParsedCommand DeviceStateCommand(DeviceState state);
ParsedCommand CardDataStateCommand(CardDataState state);
ParsedCommand SwipeSampleCommand(int32_t number, bool evenWhenNotConnected, std::string_view shownAs = {});
ParsedCommand NotifyModeCommand(int32_t mode, std::string_view shownAs = {});
ParsedCommand FaultCommand(std::string_view function, int32_t kind, TolvexStatus status);
// The commands that take one value any value of which will do, or none.
ParsedCommand CommandOf(CommandKind kind);
ParsedCommand ProductIdCommand(int32_t productId);
ParsedCommand SwitchCommand(CommandKind kind, bool on);
ParsedCommand ReplyCommand(std::optional<std::string> reply);
ParsedCommand SwipeCommand(CardSwipe swipe);

// Each command's keyword and the form its arguments take ("swipe [N]"), in the parser's order: the
// documentation's command table is checked against them.
struct CommandUsage
{
    std::string_view keyword;
    std::string_view usage;
};
std::vector<CommandUsage> CommandUsages();

// The simulator command in a reader command ("sim", then the command, blanks around either), or
// nullopt when the reader command is not meant for the simulator.
std::optional<std::string_view> SimulatorCommandIn(std::string_view readerCommand);

} // namespace tolvexsim

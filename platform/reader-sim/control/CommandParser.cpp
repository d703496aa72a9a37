#include "CommandParser.h"

#include "Iso7813.h"
#include "SecureReader.h"
#include "Settings.h"
#include "TextHelpers.h"
#include "TolvexReaderFacts.h"
#include "TolvexSim.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace tolvexsim {

using tolvex::CheckCardHolder;
using tolvex::CheckedCardHolder;
using tolvex::DecodeHex;
using tolvex::EqualsIgnoringCase;
using tolvex::IsBlank;
using tolvex::QuotedWord;
using tolvex::WholeNumber;
using tolvex::Words;

namespace {

using Arguments = std::vector<std::string_view>;

constexpr std::string_view kReplayUsage =
    "replay <file> [strict|follow] [speed <factor>] [stop-on-departure] [key-file <file>]|off|status";

// The forms' names from the reader's facts, each followed by a bar; the last bar is cut off below.
#define TOLVEX_FORM_CHOICE(constant, name) name "|"
constexpr char kDukptFormChoices[] = TOLVEX_CONFIG_DUKPT_FORM " " TOLVEX_DUKPT_FORMS(TOLVEX_FORM_CHOICE);
#undef TOLVEX_FORM_CHOICE
constexpr std::string_view kDukptFormUsage(kDukptFormChoices, sizeof kDukptFormChoices - 2);

// Inclusive upper limit for each of the two storm counts: 1000000 is accepted, 1000001 is refused.
constexpr int32_t kLargestStorm = 1000000;

// Leaves keyword empty and carriesKey false. ParseCommand fills both in afterwards, so they stay
// that way when a builder function is called directly.
ParsedCommand Accepted(Command command)
{
    return {std::move(command), {}, false, {}};
}

// Adds the "ERROR: " prefix, so callers pass the bare reason. The empty command is what marks the
// result as rejected.
ParsedCommand Rejected(const std::string &why)
{
    return {std::nullopt, "ERROR: " + why, false, {}};
}

// Starts a command with every member but the kind at its default; callers then set only the
// members that kind uses.
Command Of(CommandKind kind)
{
    Command command;
    command.kind = kind;
    return command;
}

bool IsState(int32_t state)
{
    return state >= 0 && state <= 2;
}

// Both kinds of state share the range 0 to 2, so one check serves both. It matters for callers
// that pass a number rather than a named constant, since the states set by text commands are fixed
// in the table.
ParsedCommand StateCommand(CommandKind kind, int32_t state)
{
    if (!IsState(state))
        return Rejected("no state " + std::to_string(state) + " (there are 0, 1 and 2)");
    Command command = Of(kind);
    command.state = state;
    return Accepted(std::move(command));
}

// Gives nullopt for any other word, so the caller can tell a wrong word from "off".
std::optional<bool> OnOff(std::string_view word)
{
    if (EqualsIgnoringCase(word, "on"))
        return true;
    if (EqualsIgnoringCase(word, "off"))
        return false;
    return std::nullopt;
}

// A word that decodes to no bytes at all is treated like one that is not hex. The result may hold
// zero bytes, so use its size and not a terminator.
std::optional<std::string> HexBytes(std::string_view word)
{
    const std::optional<std::vector<uint8_t>> bytes = DecodeHex(word);
    if (!bytes || bytes->empty())
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Without an argument the first card is swiped. Text commands always pass false for
// evenWhenNotConnected.
ParsedCommand ParseSwipe(const Arguments &args)
{
    if (args.empty())
        return SwipeSampleCommand(1, false);
    // A word that is no number at all is refused as a card that is not in the deck.
    return SwipeSampleCommand(WholeNumber(args[0]).value_or(0), false, args[0]);
}

// swipe-card <PAN> <NAME ...> <YYMM> <service code>: the name is every word between the PAN and
// the last two, so that it may hold spaces.
ParsedCommand ParseSwipeCard(const Arguments &args)
{
    // The loop tests i + 2 < size rather than i < size - 2, which would wrap round for a short
    // list. For the five arguments PAN, DOE/JANE, ANN, 3012, 101 it takes words 1 and 2, giving
    // "DOE/JANE ANN". Several blanks between the words of a name become one.
    std::string name;
    for (size_t i = 1; i + 2 < args.size(); ++i)
        name += (i > 1 ? " " : "") + std::string(args[i]);
    const CheckedCardHolder checked = CheckCardHolder(
        {std::string(args[0]), name, std::string(args[args.size() - 2]), std::string(args.back())});
    if (!checked.card)
        return Rejected(checked.problem);
    Command command = Of(CommandKind::SwipeStripe);
    command.stripe = StripeOf(*checked.card);
    return Accepted(std::move(command));
}

// The reader's security and DUKPT settings: their words go to the secure reader as they are,
// since whether a key or serial number fits depends on the DUKPT form in force when the command
// is carried out.
template <CommandKind kind> ParsedCommand ParseReaderSetting(const Arguments &args)
{
    // Acceptance here means only that the number of words was right; the setting itself can still
    // be refused later. Each word is copied into a string because the arguments point into the
    // line, which may be gone by then.
    Command command = Of(kind);
    for (const std::string_view word : args)
        command.words.emplace_back(word);
    return Accepted(std::move(command));
}

ParsedCommand ParsePid(const Arguments &args)
{
    const std::optional<int32_t> productId = WholeNumber(args[0]);
    if (!productId)
        return Rejected("pid needs a whole number, not " + QuotedWord(args[0]));
    return ProductIdCommand(*productId);
}

// All words are joined into one reply, so "41 42" and "4142" give the same two bytes. One bad word
// rejects the whole command.
ParsedCommand ParseReplyHex(const Arguments &args)
{
    std::string reply;
    for (std::string_view word : args) {
        const std::optional<std::string> bytes = HexBytes(word);
        if (!bytes)
            return Rejected("reply-hex needs pairs of hex digits, not " + QuotedWord(word));
        reply += *bytes;
    }
    return ReplyCommand(std::move(reply));
}

// Unlike reply-hex, each word becomes an item of its own: "41 42" gives two items of one byte,
// "4142" one item of two.
ParsedCommand ParseItemsHex(const Arguments &args)
{
    Command command = Of(CommandKind::Swipe);
    for (std::string_view word : args) {
        const std::optional<std::string> bytes = HexBytes(word);
        if (!bytes)
            return Rejected("items-hex needs pairs of hex digits, not " + QuotedWord(word));
        if (bytes->find('\0') != std::string::npos)
            return Rejected("items-hex: an item cannot hold the byte 00, in " + QuotedWord(word));
        command.swipe.items.push_back(*bytes);
    }
    return Accepted(std::move(command));
}

// The function name is checked first, so a wrong name is reported as such even when the rest of
// the line is malformed too.
ParsedCommand ParseFault(const Arguments &args)
{
    if (!ReaderFunctionNamed(args[0]))
        return Rejected("no reader function " + QuotedWord(args[0]));
    if (EqualsIgnoringCase(args[1], "fail")) {
        // A missing status and one that is not a number both end up as nullopt and get the same
        // usage reply.
        const std::optional<int32_t> status = args.size() == 3 ? WholeNumber(args[2]) : std::nullopt;
        if (!status)
            return Rejected("usage: fault <TolvexFunction> fail <status>");
        return FaultCommand(args[0], TOLVEX_SIM_FAULT_FAIL, *status);
    }
    // -1 marks a word that names no fault. The size test that follows refuses a third word after
    // "write-nothing" or "off", since only "fail" takes a status.
    const int32_t fault = EqualsIgnoringCase(args[1], "write-nothing") ? TOLVEX_SIM_FAULT_WRITE_NOTHING
                          : EqualsIgnoringCase(args[1], "off")         ? TOLVEX_SIM_FAULT_NONE
                                                                       : -1;
    if (args.size() != 2 || fault < 0)
        return Rejected("usage: fault <TolvexFunction> fail <status>|write-nothing|off");
    return FaultCommand(args[0], fault, 0);
}

ParsedCommand ParseNotify(const Arguments &args)
{
    // A word that names no mode is refused as a mode out of range.
    return NotifyModeCommand(NotifyModeNamed(args[0]).value_or(-1), args[0]);
}

// Commands that switch one behaviour on or off.
template <CommandKind Kind> ParsedCommand ParseSwitch(const Arguments &args)
{
    const std::optional<bool> on = OnOff(args[0]);
    if (!on)
        return Rejected("needs on or off, not " + QuotedWord(args[0]));
    return SwitchCommand(Kind, *on);
}

// The words on and off are resolved to an interval before this point, so the command holds just a
// number of milliseconds.
ParsedCommand ParseAutopilot(const Arguments &args)
{
    const std::optional<int32_t> interval = AutopilotIntervalNamed(args[0]);
    if (!interval)
        return Rejected("autopilot needs milliseconds above 0, on or off, not " + QuotedWord(args[0]));
    Command command = Of(CommandKind::SetAutopilot);
    command.autopilotMs = *interval;
    return Accepted(std::move(command));
}

ParsedCommand ParseStorm(const Arguments &args)
{
    const std::optional<int32_t> stateChanges = WholeNumber(args[0]);
    const std::optional<int32_t> swipes = WholeNumber(args[1]);
    // The optional is tested before it is dereferenced, so a word that is no number is refused in
    // the same way as a count out of range. Zero is allowed for either count.
    const auto inRange = [](const std::optional<int32_t> &count) {
        return count && *count >= 0 && *count <= kLargestStorm;
    };
    if (!inRange(stateChanges) || !inRange(swipes))
        return Rejected("storm needs two counts from 0 to " + std::to_string(kLargestStorm));
    Command command = Of(CommandKind::Storm);
    command.stormStateChanges = *stateChanges;
    command.stormSwipes = *swipes;
    return Accepted(std::move(command));
}

// A command that takes no arguments and always parses.
template <CommandKind Kind> ParsedCommand Plain(const Arguments &)
{
    return CommandOf(Kind);
}

// The state commands, each of which names its state.
template <DeviceState State> ParsedCommand SetsDeviceState(const Arguments &)
{
    return DeviceStateCommand(State);
}

template <CardDataState State> ParsedCommand SetsCardDataState(const Arguments &)
{
    return CardDataStateCommand(State);
}

// replay <file> [strict|follow] [speed <factor>] [stop-on-departure] [key-file <file>], replay off,
// replay status.
ParsedCommand ParseReplay(const Arguments &args)
{
    if (args.size() == 1 && EqualsIgnoringCase(args[0], "off"))
        return CommandOf(CommandKind::ReplayOff);
    if (args.size() == 1 && EqualsIgnoringCase(args[0], "status"))
        return CommandOf(CommandKind::ReplayStatus);
    Command command = Of(CommandKind::Replay);
    command.replay.path = std::string(args[0]);
    for (size_t i = 1; i < args.size(); ++i) {
        const bool valued = i + 1 < args.size();
        if (const std::optional<replay::ReplayMode> mode = replay::ReplayModeNamed(args[i])) {
            command.replay.options.mode = *mode;
        } else if (EqualsIgnoringCase(args[i], "stop-on-departure")) {
            command.replay.options.stopOnDeparture = true;
        } else if (EqualsIgnoringCase(args[i], "speed") && valued) {
            const std::optional<double> speed = replay::ParseSpeed(args[++i]);
            if (!speed)
                return Rejected(
                    "the speed factor is a number from 0 up (0: as fast as the program calls), not " +
                    QuotedWord(args[i]));
            command.replay.options.speed = *speed;
        } else if (EqualsIgnoringCase(args[i], "key-file") && valued) {
            command.replay.keyFile = std::string(args[++i]);
        } else {
            return Rejected("usage: " + std::string(kReplayUsage) + ", not " + QuotedWord(args[i]));
        }
    }
    return Accepted(std::move(command));
}

ParsedCommand ParseFillCard(const Arguments &)
{
    return SwipeCommand(FilledCard());
}

// One row of the command table. The argument counts leave out the keyword, and parse relies on
// them: it may index its arguments up to minArguments without a check of its own.
struct CommandForm
{
    std::string_view keyword;
    size_t minArguments;
    size_t maxArguments;
    std::string_view usage;
    ParsedCommand (*parse)(const Arguments &);
};

// As maxArguments this is the largest size_t, which no argument count can exceed, so the upper
// check never fails.
constexpr size_t kAny = std::numeric_limits<size_t>::max();
// The commands whose words hold a key, which nothing may show, journal or echo.
constexpr std::string_view kKeyKeywords[] = {"dukpt-key", "dukpt-init"};

const CommandForm kCommands[] = {
    {"reset", 0, 0, "reset", Plain<CommandKind::Reset>},
    {"connect", 0, 0, "connect", SetsDeviceState<TOLVEX_DEVICE_CONNECTED>},
    {"disconnect", 0, 0, "disconnect", SetsDeviceState<TOLVEX_DEVICE_DISCONNECTED>},
    {"device-error", 0, 0, "device-error", SetsDeviceState<TOLVEX_DEVICE_ERROR>},
    {"swipe", 0, 1, "swipe [N]", ParseSwipe},
    {"swipe-card", 4, kAny, "swipe-card <PAN> <SURNAME/FIRST> <YYMM> <service code>", ParseSwipeCard},
    // The two settings that the configuration query answers, named as it names them.
    {TOLVEX_CONFIG_SECURITY, 1, 1,
     TOLVEX_CONFIG_SECURITY " " TOLVEX_SECURITY_ENCRYPTING "|" TOLVEX_SECURITY_CLEAR,
     ParseReaderSetting<CommandKind::ChooseSecurityLevel>},
    {TOLVEX_CONFIG_DUKPT_FORM, 1, 1, kDukptFormUsage, ParseReaderSetting<CommandKind::ChooseForm>},
    {"dukpt", 0, 0, "dukpt", Plain<CommandKind::DescribeKeys>},
    {"dukpt-key", 1, 1, "dukpt-key <32 hex digits, 64 for aes256>|test",
     ParseReaderSetting<CommandKind::SetKey>},
    {"dukpt-ksn", 1, 1, "dukpt-ksn <20 hex digits, 24 for aes128 and aes256>",
     ParseReaderSetting<CommandKind::SetKsn>},
    {"dukpt-init", 2, 2, "dukpt-init <initial key> <key serial number>",
     ParseReaderSetting<CommandKind::LoadInitialKey>},
    {"card-not-ready", 0, 0, "card-not-ready", SetsCardDataState<TOLVEX_CARD_DATA_NOT_READY>},
    {"card-error", 0, 0, "card-error", SetsCardDataState<TOLVEX_CARD_DATA_ERROR>},
    {"pid", 1, 1, "pid <int>", ParsePid},
    {"reply-hex", 1, kAny, "reply-hex <hex bytes>", ParseReplyHex},
    {"reply-clear", 0, 0, "reply-clear", Plain<CommandKind::ClearReply>},
    {"items-hex", 1, kAny, "items-hex <hex> [<hex> ...]", ParseItemsHex},
    {"fill-card", 0, 0, "fill-card", ParseFillCard},
    {"overfill", 1, 1, "overfill on|off", ParseSwitch<CommandKind::SetOverfill>},
    {"fault", 2, 3, "fault <TolvexFunction> fail <status>|write-nothing|off", ParseFault},
    {"faults-off", 0, 0, "faults-off", Plain<CommandKind::ClearFaults>},
    {"notify", 1, 1, "notify caller|thread", ParseNotify},
    {"hold-lock", 1, 1, "hold-lock on|off", ParseSwitch<CommandKind::SetHoldLock>},
    {"flush", 0, 0, "flush", Plain<CommandKind::Flush>},
    {"autopilot", 1, 1, "autopilot <ms>|on|off", ParseAutopilot},
    {"storm", 2, 2, "storm <stateChanges> <swipes>", ParseStorm},
    {"journal", 0, 0, "journal", Plain<CommandKind::ListJournal>},
    {"journal-count", 0, 0, "journal-count", Plain<CommandKind::CountJournal>},
    {"journal-clear", 0, 0, "journal-clear", Plain<CommandKind::ClearJournal>},
    {"replay", 1, kAny, kReplayUsage, ParseReplay},
    {"help", 0, 0, "help", Plain<CommandKind::ListCommands>},
};

} // namespace

ParsedCommand DeviceStateCommand(DeviceState state)
{
    return StateCommand(CommandKind::SetDeviceState, state);
}

ParsedCommand CardDataStateCommand(CardDataState state)
{
    return StateCommand(CommandKind::SetCardDataState, state);
}

// Both ends of the range are checked, so the 0 that ParseSwipe passes for a word that is no number
// is refused here. The reply then quotes shownAs, the word as typed; with shownAs empty it quotes
// the number.
ParsedCommand SwipeSampleCommand(int32_t number, bool evenWhenNotConnected, std::string_view shownAs)
{
    if (number < 1 || number > kSampleCardCount)
        return Rejected("no test card " + QuotedWord(shownAs.empty() ? std::to_string(number) : shownAs) +
                        " (there are 1 to " + std::to_string(kSampleCardCount) + ")");
    Command command = Of(CommandKind::SwipeSample);
    command.sampleNumber = number;
    command.evenWhenNotConnected = evenWhenNotConnected;
    return Accepted(std::move(command));
}

// Any value other than the two modes is refused, including the -1 that ParseNotify passes for an
// unknown word.
ParsedCommand NotifyModeCommand(int32_t mode, std::string_view shownAs)
{
    if (mode != TOLVEX_SIM_NOTIFY_ON_CALLER && mode != TOLVEX_SIM_NOTIFY_ON_OWN_THREAD)
        return Rejected("notify needs caller or thread, not " +
                        QuotedWord(shownAs.empty() ? std::to_string(mode) : shownAs));
    Command command = Of(CommandKind::SetNotifyMode);
    command.notifyMode = mode;
    return Accepted(std::move(command));
}

// Looks the function name up again although ParseFault has done so, because direct callers arrive
// here without that check.
ParsedCommand FaultCommand(std::string_view function, int32_t kind, TolvexStatus status)
{
    const std::optional<ReaderFunction> named = ReaderFunctionNamed(function);
    if (!named)
        return Rejected("no reader function " + QuotedWord(function));
    if (kind != TOLVEX_SIM_FAULT_NONE && kind != TOLVEX_SIM_FAULT_FAIL &&
        kind != TOLVEX_SIM_FAULT_WRITE_NOTHING)
        return Rejected("no fault kind " + std::to_string(kind));
    Command command = Of(CommandKind::SetFault);
    command.faultFunction = *named;
    command.faultKind = kind;
    // A status is kept only for a failing fault; for the other kinds whatever was passed is
    // replaced by 0.
    command.faultStatus = kind == TOLVEX_SIM_FAULT_FAIL ? status : 0;
    return Accepted(std::move(command));
}

ParsedCommand CommandOf(CommandKind kind)
{
    return Accepted(Of(kind));
}

ParsedCommand ProductIdCommand(int32_t productId)
{
    Command command = Of(CommandKind::SetProductId);
    command.productId = productId;
    return Accepted(std::move(command));
}

ParsedCommand SwitchCommand(CommandKind kind, bool on)
{
    Command command = Of(kind);
    command.on = on;
    return Accepted(std::move(command));
}

// The kind follows from whether a reply is present, not from its length: an empty string still
// sets a reply, and only nullopt clears it.
ParsedCommand ReplyCommand(std::optional<std::string> reply)
{
    Command command = Of(reply ? CommandKind::SetReply : CommandKind::ClearReply);
    command.reply = std::move(reply);
    return Accepted(std::move(command));
}

ParsedCommand SwipeCommand(CardSwipe swipe)
{
    Command command = Of(CommandKind::Swipe);
    command.swipe = std::move(swipe);
    return Accepted(std::move(command));
}

// The returned views point at the string literals in the table, so they stay valid after the
// vector is gone.
std::vector<CommandUsage> CommandUsages()
{
    std::vector<CommandUsage> usages;
    for (const CommandForm &form : kCommands)
        usages.push_back({form.keyword, form.usage});
    return usages;
}

// A line without words is refused first, which also makes it valid to skip the keyword with
// begin() + 1.
ParsedCommand ParseCommand(std::string_view line)
{
    const std::vector<std::string_view> words = Words(line);
    if (words.empty())
        return Rejected("empty command");
    const Arguments arguments(words.begin() + 1, words.end());
    for (const CommandForm &form : kCommands) {
        if (!EqualsIgnoringCase(form.keyword, words[0]))
            continue;
        // The count is checked before parse is called because the parse functions index their
        // arguments directly. "fault X" has one argument where two are needed, so it gets the
        // usage text and ParseFault never runs.
        ParsedCommand parsed = arguments.size() < form.minArguments || arguments.size() > form.maxArguments
                                   ? Rejected("usage: " + std::string(form.usage))
                                   : form.parse(arguments);
        // Set after parsing, on rejected results too, so a key command with a wrong number of
        // words is still marked. The spelling comes from the table: "DUKPT-KEY" is reported as
        // "dukpt-key", which is also why the exact comparison with kKeyKeywords works.
        parsed.keyword = std::string(form.keyword);
        parsed.carriesKey = std::find(std::begin(kKeyKeywords), std::end(kKeyKeywords), form.keyword) !=
                            std::end(kKeyKeywords);
        return parsed;
    }
    return Rejected("unknown simulator command " + QuotedWord(words[0]));
}

// The result points into readerCommand and keeps the blanks after the prefix: " SIM swipe 2" gives
// " swipe 2", and ParseCommand skips the blank. A bare "sim" gives an empty view, not nullopt, so
// it is parsed and refused as an empty command.
std::optional<std::string_view> SimulatorCommandIn(std::string_view readerCommand)
{
    size_t start = 0;
    while (start < readerCommand.size() && IsBlank(readerCommand[start]))
        ++start;
    const std::string_view rest = readerCommand.substr(start);
    constexpr std::string_view kPrefix = "sim";
    if (rest.size() < kPrefix.size() || !EqualsIgnoringCase(rest.substr(0, kPrefix.size()), kPrefix))
        return std::nullopt;
    // The prefix must be a whole word: "simple" begins with "sim", but the "p" after it is no
    // blank, so the command is left to the reader.
    if (rest.size() > kPrefix.size() && !IsBlank(rest[kPrefix.size()]))
        return std::nullopt;
    return rest.substr(kPrefix.size());
}

} // namespace tolvexsim

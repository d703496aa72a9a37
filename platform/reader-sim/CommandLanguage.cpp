/*
 * Parses text commands for a simulated card reader and turns them into calls on a Simulator.
 * RunControlCommand splits the text at blanks, looks up the lowered first word in kCommands,
 * checks the number of arguments against that row and only then calls the row's function, which
 * can therefore index its required arguments directly. The outcome comes back as a ControlReply.
 * RunStartupCommands sends a semicolon-separated list down the same path. The functions at the end
 * recognise commands that arrive with a sim prefix and mask those that carry keys.
 */
#include "CommandLanguage.h"

#include "Simulator.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

namespace tolvexsim {
namespace {

using Arguments = std::vector<std::string_view>;

// Bounds each of the two storm counts separately, not their sum.
constexpr int32_t kLargestStorm = 1000000;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The words are views into `text`, so the text must outlive the result.
std::vector<std::string_view> Words(std::string_view text)
{
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && IsBlank(text[at]))
            ++at;
        const size_t start = at;
        while (at < text.size() && !IsBlank(text[at]))
            ++at;
        // False only after trailing blanks, where no word follows; this keeps empty words out of
        // the list.
        if (at > start)
            words.push_back(text.substr(start, at - start));
    }
    return words;
}

// Only the ends of the view move; the result still points into the caller's text.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string Lowered(std::string_view text)
{
    std::string lowered(text);
    // std::tolower is undefined for negative values other than EOF, and bytes above 127 are
    // negative where char is signed, hence the cast to unsigned char.
    for (char &c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

ControlReply Done(std::string text = "OK")
{
    return {true, std::move(text)};
}

ControlReply Rejected(const std::string &why)
{
    return {false, "ERROR: " + why};
}

// Accepts a decimal int32_t that fills the whole word. -5 passes; 5x stops early, +5 and an empty
// word do not parse, and a value outside the range is reported as an error, so all of these give
// nullopt.
std::optional<int32_t> Number(std::string_view word)
{
    int32_t value = 0;
    const char *end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<bool> OnOff(std::string_view word)
{
    const std::string lowered = Lowered(word);
    if (lowered == "on")
        return true;
    if (lowered == "off")
        return false;
    return std::nullopt;
}

// Decodes pairs of hex digits in either case. An empty word, an odd length or a single bad digit
// rejects the whole word, so a caller never gets part of the bytes.
std::optional<std::string> HexBytes(std::string_view word)
{
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (word.empty() || word.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < word.size(); i += 2) {
        const int high = digit(word[i]);
        const int low = digit(word[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For 4F the digits are 4 and 15, which give 4 * 16 + 15 = 79.
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

std::string Quoted(std::string_view word)
{
    return "'" + std::string(word) + "'";
}

// Any status other than OK is reported as a disconnected reader.
ControlReply Swiped(TolvexStatus status)
{
    return status == TOLVEX_SIM_STATUS_OK ? Done()
                                          : Rejected("the reader is not connected, and a disconnected "
                                                     "reader reads no card");
}

ControlReply RunSwipe(Simulator &sim, const Arguments &args)
{
    // Without an argument the number is 1 and args[0] is not touched. The rejection below may
    // quote args[0] because, as long as there is at least one sample card, it is reached only when
    // a word was given.
    const std::optional<int32_t> number =
        args.empty() ? std::optional<int32_t>(1) : Number(args[0]);
    if (!number || *number < 1 || *number > kSampleCardCount)
        return Rejected("no test card " + Quoted(args[0]) + " (there are 1 to " +
                        std::to_string(kSampleCardCount) + ")");
    return Swiped(sim.SwipeStripe(SampleStripe(*number)));
}

// swipe-card <PAN> <NAME ...> <YYMM> <service code>: the name is every word between the PAN and
// the last two, so that it may hold spaces.
ControlReply RunSwipeCard(Simulator &sim, const Arguments &args)
{
    std::string name;
    // Stops before the last two words. With five arguments the loop takes i = 1 and i = 2, so
    // DOE/JOHN and Q become "DOE/JOHN Q". Several blanks between name words shrink to one, since
    // Words has already dropped them.
    for (size_t i = 1; i + 2 < args.size(); ++i)
        name += (i > 1 ? " " : "") + std::string(args[i]);
    // The command table demands at least four arguments, so args.size() - 2 cannot wrap around and
    // is never the name's first word.
    const CheckedCardHolder checked = CheckCardHolder(
        {std::string(args[0]), name, std::string(args[args.size() - 2]), std::string(args.back())});
    if (!checked.card)
        return Rejected(checked.problem);
    return Swiped(sim.SwipeStripe(StripeOf(*checked.card)));
}

ControlReply Replied(const SettingReply &reply)
{
    return {reply.accepted, reply.text};
}

// The security and DUKPT commands reach the SecureReader only inside the function they hand to
// ChangeReader; the SettingReply it yields becomes the command's reply.
ControlReply RunSecurity(Simulator &sim, const Arguments &args)
{
    return Replied(
        sim.ChangeReader([&](SecureReader &reader) { return reader.ChooseSecurityLevel(args[0]); }));
}

ControlReply RunDukptForm(Simulator &sim, const Arguments &args)
{
    return Replied(sim.ChangeReader([&](SecureReader &reader) { return reader.ChooseForm(args[0]); }));
}

// Changes no setting, but takes the same route to the reader to ask for its description, and so is
// always marked as accepted inside the function.
ControlReply RunDukpt(Simulator &sim, const Arguments &)
{
    return Replied(sim.ChangeReader([](SecureReader &reader) {
        return SettingReply{true, "OK " + reader.DescribeKeys()};
    }));
}

ControlReply RunDukptKey(Simulator &sim, const Arguments &args)
{
    return Replied(
        sim.ChangeReader([&](SecureReader &reader) { return reader.LoadBaseDerivationKey(args[0]); }));
}

ControlReply RunDukptKsn(Simulator &sim, const Arguments &args)
{
    return Replied(sim.ChangeReader([&](SecureReader &reader) { return reader.SetKsn(args[0]); }));
}

// The order of the arguments matters: the initial key comes first, then its key serial number.
ControlReply RunDukptInit(Simulator &sim, const Arguments &args)
{
    return Replied(
        sim.ChangeReader([&](SecureReader &reader) { return reader.LoadInitialKey(args[0], args[1]); }));
}

ControlReply RunPid(Simulator &sim, const Arguments &args)
{
    const std::optional<int32_t> productId = Number(args[0]);
    if (!productId)
        return Rejected("pid needs a whole number, not " + Quoted(args[0]));
    sim.SetProductId(*productId);
    return Done();
}

// Joins the words into one reply, so "01 02" and "0102" set the same two bytes. The simulator is
// called only after every word has decoded, so a bad word leaves the earlier reply in place.
ControlReply RunReplyHex(Simulator &sim, const Arguments &args)
{
    std::string reply;
    for (std::string_view word : args) {
        const std::optional<std::string> bytes = HexBytes(word);
        if (!bytes)
            return Rejected("reply-hex needs pairs of hex digits, not " + Quoted(word));
        reply += *bytes;
    }
    sim.SetCommandReply(reply);
    return Done();
}

// Unlike reply-hex, each word becomes an item of its own: "41 42" makes two items, "4142" makes
// one. A single bad word means that no swipe takes place.
ControlReply RunItemsHex(Simulator &sim, const Arguments &args)
{
    CardSwipe swipe;
    for (std::string_view word : args) {
        const std::optional<std::string> bytes = HexBytes(word);
        if (!bytes)
            return Rejected("items-hex needs pairs of hex digits, not " + Quoted(word));
        if (bytes->find('\0') != std::string::npos)
            return Rejected("items-hex: an item cannot hold the byte 00, in " + Quoted(word));
        swipe.items.push_back(*bytes);
    }
    sim.Swipe(std::move(swipe));
    return Done();
}

ControlReply RunFault(Simulator &sim, const Arguments &args)
{
    const std::string function(args[0]);
    // The function name must match exactly, case included, while the action below is accepted in
    // any case.
    if (std::find(kReaderFunctions.begin(), kReaderFunctions.end(), function) ==
        kReaderFunctions.end())
        return Rejected("no reader function " + Quoted(function));
    const std::string action = Lowered(args[1]);
    if (action == "fail") {
        // A missing status and a malformed one both leave this empty, so they share one usage
        // reply.
        const std::optional<int32_t> status = args.size() == 3 ? Number(args[2]) : std::nullopt;
        if (!status)
            return Rejected("usage: fault <TolvexFunction> fail <status>");
        sim.SetFault(function, TOLVEX_SIM_FAULT_FAIL, *status);
        return Done();
    }
    // -1 marks an action that is neither of the two, and the test of fault >= 0 below turns it
    // down.
    const int32_t fault = action == "write-nothing" ? TOLVEX_SIM_FAULT_WRITE_NOTHING
                          : action == "off"         ? TOLVEX_SIM_FAULT_NONE
                                                    : -1;
    // The table allows three arguments for the sake of fail; the other actions take no status, so
    // a third word is refused here.
    if (args.size() == 2 && fault >= 0) {
        sim.SetFault(function, fault, 0);
        return Done();
    }
    return Rejected("usage: fault <TolvexFunction> fail <status>|write-nothing|off");
}

ControlReply RunNotify(Simulator &sim, const Arguments &args)
{
    // Lowered for the comparison only; a rejection quotes the word as it was typed.
    const std::string mode = Lowered(args[0]);
    if (mode == "caller")
        sim.SetNotifyMode(TOLVEX_SIM_NOTIFY_ON_CALLER);
    else if (mode == "thread")
        sim.SetNotifyMode(TOLVEX_SIM_NOTIFY_ON_OWN_THREAD);
    else
        return Rejected("notify needs caller or thread, not " + Quoted(args[0]));
    return Done();
}

// Commands that switch one behaviour on or off.
template <void (Simulator::*Apply)(bool)>
ControlReply RunSwitch(Simulator &sim, const Arguments &args)
{
    // Apply is a template argument rather than a parameter, so each instantiation keeps the
    // signature that CommandForm::run requires.
    const std::optional<bool> on = OnOff(args[0]);
    if (!on)
        return Rejected("needs on or off, not " + Quoted(args[0]));
    (sim.*Apply)(*on);
    return Done();
}

ControlReply RunAutopilot(Simulator &sim, const Arguments &args)
{
    const std::optional<bool> on = OnOff(args[0]);
    // The word on gives kAutopilotDefaultMs, off gives 0, and anything else is read as a number of
    // milliseconds.
    const std::optional<int32_t> interval =
        on ? std::optional<int32_t>(*on ? kAutopilotDefaultMs : 0) : Number(args[0]);
    // An interval of 0 is what off passes on, so a typed 0 is refused and only the word off can
    // produce it.
    if (!interval || *interval < 0 || (!on && *interval == 0))
        return Rejected("autopilot needs milliseconds above 0, on or off, not " + Quoted(args[0]));
    sim.SetAutopilot(*interval);
    return Done();
}

ControlReply RunStorm(Simulator &sim, const Arguments &args)
{
    const std::optional<int32_t> stateChanges = Number(args[0]);
    const std::optional<int32_t> swipes = Number(args[1]);
    // Tests for a value before reading it, so a word that is not a number fails like one out of
    // range.
    const auto inRange = [](const std::optional<int32_t> &count) {
        return count && *count >= 0 && *count <= kLargestStorm;
    };
    // Both counts are checked before anything starts, so one bad count means no storm at all.
    if (!inRange(stateChanges) || !inRange(swipes))
        return Rejected("storm needs two counts from 0 to " + std::to_string(kLargestStorm));
    sim.StartStorm(*stateChanges, *swipes);
    return Done();
}

ControlReply RunJournal(Simulator &sim, const Arguments &)
{
    std::string listing = "OK";
    // Read once before the loop; an entry that is no longer there when its turn comes ends the
    // listing early, and the command still succeeds.
    const int32_t count = sim.JournalCount();
    for (int32_t i = 0; i < count; ++i) {
        const std::optional<JournalEntry> entry = sim.JournalAt(i);
        if (!entry)
            break;
        // Two entries read as "OK first; second", and an empty journal as a plain "OK".
        listing += (i == 0 ? " " : "; ") + Described(*entry);
    }
    return Done(listing);
}

// One command. Both argument limits are inclusive, and the keyword must be written in lower case,
// because the lookup compares it exactly with the lowered input.
struct CommandForm
{
    std::string_view keyword;
    size_t minArguments;
    size_t maxArguments;
    std::string_view usage;
    // A plain function pointer, so a lambda used in the table cannot capture anything.
    ControlReply (*run)(Simulator &, const Arguments &);
};

// A new command needs a row here, and one that carries a key must also be named in KeyCommand, or
// its arguments will be shown. Commands with an open-ended list of words use the largest size_t as
// their upper limit.
const CommandForm kCommands[] = {
    {"reset", 0, 0, "reset",
     [](Simulator &sim, const Arguments &) {
         sim.Reset();
         return Done();
     }},
    {"connect", 0, 0, "connect",
     [](Simulator &sim, const Arguments &) {
         sim.SetDeviceState(TOLVEX_DEVICE_CONNECTED);
         return Done();
     }},
    {"disconnect", 0, 0, "disconnect",
     [](Simulator &sim, const Arguments &) {
         sim.SetDeviceState(TOLVEX_DEVICE_DISCONNECTED);
         return Done();
     }},
    {"device-error", 0, 0, "device-error",
     [](Simulator &sim, const Arguments &) {
         sim.SetDeviceState(TOLVEX_DEVICE_ERROR);
         return Done();
     }},
    {"swipe", 0, 1, "swipe [N]", RunSwipe},
    {"swipe-card", 4, std::numeric_limits<size_t>::max(),
     "swipe-card <PAN> <SURNAME/FIRST> <YYMM> <service code>", RunSwipeCard},
    {"security", 1, 1, "security encrypting|clear", RunSecurity},
    {"dukpt-form", 1, 1, "dukpt-form tdes-data-key|tdes-data-variant|tdes-pin-variant|aes128|aes256",
     RunDukptForm},
    {"dukpt", 0, 0, "dukpt", RunDukpt},
    {"dukpt-key", 1, 1, "dukpt-key <32 hex digits, 64 for aes256>|test", RunDukptKey},
    {"dukpt-ksn", 1, 1, "dukpt-ksn <20 hex digits, 24 for aes128 and aes256>", RunDukptKsn},
    {"dukpt-init", 2, 2, "dukpt-init <initial key> <key serial number>", RunDukptInit},
    {"card-not-ready", 0, 0, "card-not-ready",
     [](Simulator &sim, const Arguments &) {
         sim.SetCardDataState(TOLVEX_CARD_DATA_NOT_READY);
         return Done();
     }},
    {"card-error", 0, 0, "card-error",
     [](Simulator &sim, const Arguments &) {
         sim.SetCardDataState(TOLVEX_CARD_DATA_ERROR);
         return Done();
     }},
    {"pid", 1, 1, "pid <int>", RunPid},
    {"reply-hex", 1, std::numeric_limits<size_t>::max(), "reply-hex <hex bytes>", RunReplyHex},
    {"reply-clear", 0, 0, "reply-clear",
     [](Simulator &sim, const Arguments &) {
         // Passes an empty optional, not an empty string; reply-hex cannot do the same, since it
         // needs at least one byte.
         sim.SetCommandReply(std::nullopt);
         return Done();
     }},
    {"items-hex", 1, std::numeric_limits<size_t>::max(), "items-hex <hex> [<hex> ...]", RunItemsHex},
    {"fill-card", 0, 0, "fill-card",
     [](Simulator &sim, const Arguments &) {
         sim.Swipe(FilledCard());
         return Done();
     }},
    {"overfill", 1, 1, "overfill on|off", RunSwitch<&Simulator::SetOverfill>},
    {"fault", 2, 3, "fault <TolvexFunction> fail <status>|write-nothing|off", RunFault},
    {"faults-off", 0, 0, "faults-off",
     [](Simulator &sim, const Arguments &) {
         sim.ClearFaults();
         return Done();
     }},
    {"notify", 1, 1, "notify caller|thread", RunNotify},
    {"hold-lock", 1, 1, "hold-lock on|off", RunSwitch<&Simulator::SetHoldLockWhileNotifying>},
    {"flush", 0, 0, "flush",
     [](Simulator &sim, const Arguments &) {
         sim.Flush();
         return Done();
     }},
    {"autopilot", 1, 1, "autopilot <ms>|on|off", RunAutopilot},
    {"storm", 2, 2, "storm <stateChanges> <swipes>", RunStorm},
    {"journal", 0, 0, "journal", RunJournal},
    {"journal-count", 0, 0, "journal-count",
     [](Simulator &sim, const Arguments &) { return Done("OK " + std::to_string(sim.JournalCount())); }},
    {"journal-clear", 0, 0, "journal-clear",
     [](Simulator &sim, const Arguments &) {
         sim.ClearJournal();
         return Done();
     }},
};

// The command's keyword when the command carries a key, which nothing may show; empty otherwise.
std::string KeyCommand(std::string_view command)
{
    // Splits and lowers just as RunControlCommand does, so DUKPT-KEY after several blanks is
    // recognised here too.
    const std::vector<std::string_view> words = Words(command);
    const std::string keyword = words.empty() ? "" : Lowered(words[0]);
    return keyword == "dukpt-key" || keyword == "dukpt-init" ? keyword : "";
}

} // namespace

ControlReply RunControlCommand(Simulator &simulator, std::string_view command)
{
    const std::vector<std::string_view> words = Words(command);
    if (words.empty())
        return Rejected("empty command");
    const std::string keyword = Lowered(words[0]);
    // The check for an empty command makes begin() + 1 valid. The arguments are views into
    // `command`, which must stay alive while the command runs.
    const Arguments arguments(words.begin() + 1, words.end());
    for (const CommandForm &form : kCommands) {
        if (form.keyword != keyword)
            continue;
        // A wrong count is answered with the usage text and nothing runs: "swipe 1 2" has two
        // arguments where the row allows one.
        if (arguments.size() < form.minArguments || arguments.size() > form.maxArguments)
            return Rejected("usage: " + std::string(form.usage));
        return form.run(simulator, arguments);
    }
    return Rejected("unknown simulator command " + Quoted(words[0]));
}

// Runs the commands in order. A rejected one is reported on stderr and the rest still run; empty
// pieces, such as the one after a trailing semicolon, are skipped.
void RunStartupCommands(Simulator &simulator, std::string_view commands)
{
    size_t start = 0;
    while (start <= commands.size()) {
        // Without another semicolon find returns npos, which min turns into the end of the text.
        // For "a;b", of size 3, start goes 0, 2, 4 and the loop ends.
        const size_t end = std::min(commands.find(';', start), commands.size());
        const std::string_view command = Trimmed(commands.substr(start, end - start));
        start = end + 1;
        if (command.empty())
            continue;
        const ControlReply reply = RunControlCommand(simulator, command);
        const std::string keyCommand = KeyCommand(command);
        // Replaces all the arguments, so the key serial number of dukpt-init is left out as well.
        const std::string shown = keyCommand.empty() ? std::string(command) : keyCommand + " <key not shown>";
        if (!reply.carriedOut)
            std::fprintf(stderr, "TolvexSim: TOLVEX_SIM_STARTUP \"%s\": %s\n", shown.c_str(),
                         reply.text.c_str());
    }
}

bool IsSimulatorCommand(std::string_view readerCommand)
{
    // The length is tested before either access, so a short command is never read past its end.
    // "sim" and "SIM swipe" match, while "simple" does not, because a blank must follow the
    // prefix.
    return readerCommand.size() >= 3 && Lowered(readerCommand.substr(0, 3)) == "sim" &&
           (readerCommand.size() == 3 || IsBlank(readerCommand[3]));
}

std::string_view SimulatorCommandText(std::string_view readerCommand)
{
    // The min keeps substr from throwing on a text shorter than three characters. The blank after
    // the prefix stays, and Words skips it later.
    return readerCommand.substr(std::min<size_t>(3, readerCommand.size()));
}

std::string WithoutSecrets(std::string_view readerCommand)
{
    // The prefix has to come off first, since KeyCommand looks at the first word only. An empty
    // result means that the command is returned as it was given.
    const std::string keyCommand =
        IsSimulatorCommand(readerCommand) ? KeyCommand(SimulatorCommandText(readerCommand)) : "";
    return keyCommand.empty() ? std::string(readerCommand) : "sim " + keyCommand + " <key not journalled>";
}

} // namespace tolvexsim

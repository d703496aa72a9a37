#include "Simulator.h"

#include "TextHelpers.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace tolvexsim {
namespace {

constexpr char kOverfillPadding = '#';

std::string Joined(const std::vector<std::string> &items, const char *delimiter)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0 && delimiter)
            text += delimiter;
        text += items[i];
    }
    return text;
}

// Writes `text` into `size` bytes the way the library does: cut to leave room for its NUL, or,
// when overfilling, all `size` bytes padded and no NUL, as a misbehaving library would.
void WriteText(char *buffer, size_t size, std::string text, bool overfill)
{
    if (!overfill) {
        CopyBounded(buffer, size, text);
        return;
    }
    text.resize(size, kOverfillPadding);
    std::memcpy(buffer, text.data(), size);
}

ControlReply Done(std::string text = "OK")
{
    return {true, std::move(text)};
}

ControlReply ControlReplyOf(const SettingReply &reply)
{
    return {reply.accepted, reply.text};
}

// Runs commands separated by ";" in order, skipping blank ones.
template <class Run> void ForEachStartupCommand(std::string_view commands, Run run)
{
    size_t start = 0;
    while (start <= commands.size()) {
        const size_t end = std::min(commands.find(';', start), commands.size());
        const std::string_view command = Trimmed(commands.substr(start, end - start));
        start = end + 1;
        if (!command.empty())
            run(command);
    }
}

// The parser's own table, so that the listing names every command the parser takes, as it
// spells them: "OK" and the usages joined with "; ".
std::string CommandListing()
{
    std::string listing = "OK";
    for (const CommandUsage &usage : CommandUsages())
        listing += (listing.size() == 2 ? " " : "; ") + std::string(usage.usage);
    return listing;
}

} // namespace

template <class Action> auto Simulator::Locked(Action &&action)
{
    SimLock lock(mutex_);
    auto result = action(lock);
    NotifyChanges(lock);
    lock.unlock();
    DropRetired();
    return result;
}

Simulator::Simulator(const Settings &settings, std::FILE *problems)
    : model_(settings.reader), eventThread_(mutex_, *this), replayKeyFile_(settings.replay.keyFile),
      problems_(problems)
{
    if (!settings.journalFile.empty())
        journal_.AppendTo(settings.journalFile.c_str());
    // The startup commands run last, so that they can change what the other settings chose.
    Locked([&](SimLock &) {
        notifier_.SetMode(settings.notifyMode);
        if (settings.autopilotMs > 0)
            eventThread_.SetAutopilot(settings.autopilotMs);
        return 0;
    });
    if (!settings.replay.path.empty())
        StartReplay(settings, problems);
    ForEachStartupCommand(settings.startupCommands, [&](std::string_view command) {
        const ParsedCommand parsed = ParseCommand(command);
        const ControlReply reply = CarryOut(parsed);
        if (reply.carriedOut)
            return;
        const std::string shown =
            parsed.carriesKey ? parsed.keyword + " <key not shown>" : std::string(command);
        std::fprintf(problems, "TolvexSim: TOLVEX_SIM_STARTUP \"%s\": %s\n", shown.c_str(),
                     reply.text.c_str());
    });
}

void Simulator::NotifyChanges(SimLock &lock)
{
    const std::vector<StateChange> changes = model_.TakeChanges();
    const std::vector<Notification> here = notifier_.Raise(changes, false);
    if (eventThread_.Stopped())
        notifier_.DropQueued();
    else
        eventThread_.NotificationsQueued(changes.size() - here.size());
    for (const Notification &notification : here)
        notifier_.Deliver(lock, notification);
}

// ---- reader functions ----

Fault Simulator::Enter(ReaderFunction function, std::string entry)
{
    journal_.Add(std::move(entry));
    return faults_.For(function);
}

template <class Model, class Replay>
TolvexStatus Simulator::Call(ReaderFunction function, std::string entry, Model model, Replay replay,
                             bool toSimulator)
{
    std::shared_ptr<replay::SessionReplay> replaying;
    Fault fault;
    bool unusable = false;
    const std::optional<TolvexStatus> modelled = Locked([&](SimLock &lock) -> std::optional<TolvexStatus> {
        fault = Enter(function, std::move(entry));
        if (!toSimulator && (replay_ || replayUnusable_)) {
            replaying = replay_;
            unusable = replayUnusable_;
            return std::nullopt;
        }
        if (fault.Fails())
            return fault.status;
        return model(lock, fault);
    });
    if (unusable)
        return TOLVEX_SIM_STATUS_REPLAY_UNUSABLE;
    if (modelled)
        return *modelled;
    const TolvexStatus status = replay(*replaying, fault.Writes() && !fault.Fails());
    return fault.Fails() ? fault.status : status;
}

TolvexStatus Simulator::OpenDevice(const char *deviceName)
{
    return Call(
        ReaderFunction::OpenDevice,
        std::string(ReaderFunctionName(ReaderFunction::OpenDevice)) + "(" + QuotedForJournal(deviceName) +
            ")",
        [&](SimLock &, const Fault &) {
            model_.Open();
            eventThread_.DeviceOpened();
            return TolvexStatus{TOLVEX_SIM_STATUS_OK};
        },
        [&](replay::SessionReplay &replay, bool) { return replay.OpenDevice(deviceName); });
}

TolvexStatus Simulator::CloseDevice()
{
    return Call(
        ReaderFunction::CloseDevice, std::string(ReaderFunctionName(ReaderFunction::CloseDevice)),
        [&](SimLock &, const Fault &) {
            model_.Close();
            return TolvexStatus{TOLVEX_SIM_STATUS_OK};
        },
        [&](replay::SessionReplay &replay, bool) { return replay.CloseDevice(); });
}

TolvexStatus Simulator::ClearBuffer()
{
    return Call(
        ReaderFunction::ClearBuffer, std::string(ReaderFunctionName(ReaderFunction::ClearBuffer)),
        [&](SimLock &, const Fault &) {
            model_.ClearSwipe();
            return TolvexStatus{TOLVEX_SIM_STATUS_OK};
        },
        [&](replay::SessionReplay &replay, bool) { return replay.ClearBuffer(); });
}

template <class Read, class Replayed>
TolvexStatus Simulator::Report(ReaderFunction function, int32_t *out, Read read, Replayed replayed)
{
    return Call(
        function, std::string(ReaderFunctionName(function)),
        [&](SimLock &, const Fault &fault) {
            if (!out)
                return TolvexStatus{TOLVEX_SIM_STATUS_BAD_ARGUMENT};
            if (fault.Writes())
                *out = read();
            return TolvexStatus{TOLVEX_SIM_STATUS_OK};
        },
        [&](replay::SessionReplay &replay, bool writes) {
            int32_t unwritten = 0;
            return (replay.*replayed)(writes || !out ? out : &unwritten);
        });
}

TolvexStatus Simulator::GetDeviceState(DeviceState *state)
{
    return Report(
        ReaderFunction::GetDeviceState, state, [&] { return model_.Device(); },
        &replay::SessionReplay::GetDeviceState);
}

TolvexStatus Simulator::GetCardDataState(CardDataState *state)
{
    return Report(
        ReaderFunction::GetCardDataState, state, [&] { return model_.CardData(); },
        &replay::SessionReplay::GetCardDataState);
}

TolvexStatus Simulator::GetPID(int32_t *productId)
{
    return Report(
        ReaderFunction::GetPID, productId, [&] { return model_.ProductId(); },
        &replay::SessionReplay::GetPID);
}

TolvexStatus Simulator::GetCardData(TolvexCardData *cardData)
{
    return Call(
        ReaderFunction::GetCardData, std::string(ReaderFunctionName(ReaderFunction::GetCardData)),
        [&](SimLock &, const Fault &fault) {
            if (!cardData)
                return TolvexStatus{TOLVEX_SIM_STATUS_BAD_ARGUMENT};
            if (!model_.LastSwipe())
                return TolvexStatus{TOLVEX_SIM_STATUS_NO_CARD_DATA};
            if (fault.Writes())
                std::memcpy(cardData, &model_.LastSwipe()->record, sizeof *cardData);
            return TolvexStatus{TOLVEX_SIM_STATUS_OK};
        },
        [&](replay::SessionReplay &replay, bool writes) {
            TolvexCardData unwritten{};
            return replay.GetCardData(writes || !cardData ? cardData : &unwritten);
        });
}

TolvexStatus Simulator::GetCardDataStr(char *buffer, const char *delimiter)
{
    return Call(
        ReaderFunction::GetCardDataStr,
        std::string(ReaderFunctionName(ReaderFunction::GetCardDataStr)) + "(" + QuotedForJournal(delimiter) +
            ")",
        [&](SimLock &, const Fault &fault) {
            if (!buffer)
                return TolvexStatus{TOLVEX_SIM_STATUS_BAD_ARGUMENT};
            if (!model_.LastSwipe())
                return TolvexStatus{TOLVEX_SIM_STATUS_NO_CARD_DATA};
            if (fault.Writes())
                WriteText(buffer, TOLVEX_CARD_TEXT_SIZE, Joined(model_.LastSwipe()->items, delimiter),
                          model_.Overfills());
            return TolvexStatus{TOLVEX_SIM_STATUS_OK};
        },
        [&](replay::SessionReplay &replay, bool writes) {
            std::vector<char> unwritten(writes || !buffer ? 0 : TOLVEX_CARD_TEXT_SIZE);
            return replay.GetCardDataStr(writes || !buffer ? buffer : unwritten.data(), delimiter);
        });
}

TolvexStatus Simulator::SendCommand(const char *command, int32_t length, char *response, int32_t responseSize)
{
    // Never read past the command's own text, whatever length the caller claims.
    const size_t usable = command && length > 0 ? strnlen(command, static_cast<size_t>(length)) : 0;
    const std::string_view text(command ? command : "", usable);
    const std::optional<std::string_view> simulatorCommand = SimulatorCommandIn(text);
    const std::optional<ParsedCommand> parsed =
        simulatorCommand ? std::optional<ParsedCommand>(ParseCommand(*simulatorCommand)) : std::nullopt;
    const std::string journalled =
        parsed && parsed->carriesKey ? "sim " + parsed->keyword + " <key not journalled>" : std::string(text);
    // A replay is turned on, off and asked after on the reader's channel even while one answers it.
    const bool replayCommand = parsed && parsed->keyword == "replay";
    return Call(
        ReaderFunction::SendCommand,
        std::string(ReaderFunctionName(ReaderFunction::SendCommand)) + "(" + QuotedForJournal(journalled) +
            "," + std::to_string(length) + "," + std::to_string(responseSize) + ")",
        [&](SimLock &lock, const Fault &fault) {
            if (!response || responseSize <= 0)
                return TolvexStatus{TOLVEX_SIM_STATUS_BAD_ARGUMENT};
            TolvexStatus status = TOLVEX_SIM_STATUS_OK;
            std::string reply;
            if (length < 0) {
                reply = "ERROR: negative command length " + std::to_string(length);
                status = TOLVEX_SIM_STATUS_BAD_ARGUMENT;
            } else if (!parsed) {
                reply = model_.CommandReply(text);
            } else if (!parsed->command) {
                reply = parsed->error;
            } else {
                reply = CarryOutLocked(lock, *parsed->command).text;
            }
            if (fault.Writes())
                WriteText(response, static_cast<size_t>(responseSize), reply, model_.Overfills());
            return status;
        },
        [&](replay::SessionReplay &replay, bool writes) {
            std::vector<char> unwritten(
                writes || !response || responseSize <= 0 ? 0 : static_cast<size_t>(responseSize));
            return replay.SendCommand(
                command, length, writes || unwritten.empty() ? response : unwritten.data(), responseSize);
        },
        replayCommand);
}

TolvexStatus Simulator::CardDataStateChangedNotify(CardDataStateNotifyFn notify)
{
    const ReaderFunction function = ReaderFunction::CardDataStateChangedNotify;
    return Call(
        function, std::string(ReaderFunctionName(function)) + "(" + (notify ? "fn" : "null") + ")",
        [&](SimLock &, const Fault &fault) {
            if (fault.Writes())
                notifier_.RegisterCardData(notify);
            return TolvexStatus{TOLVEX_SIM_STATUS_OK};
        },
        [&](replay::SessionReplay &replay, bool writes) {
            return writes ? replay.CardDataStateChangedNotify(notify)
                          : replay.RegistrationNotKept(function, notify != nullptr);
        });
}

TolvexStatus Simulator::DeviceStateChangedNotify(DeviceStateNotifyFn notify)
{
    const ReaderFunction function = ReaderFunction::DeviceStateChangedNotify;
    return Call(
        function, std::string(ReaderFunctionName(function)) + "(" + (notify ? "fn" : "null") + ")",
        [&](SimLock &, const Fault &fault) {
            if (fault.Writes())
                notifier_.RegisterDevice(notify);
            return TolvexStatus{TOLVEX_SIM_STATUS_OK};
        },
        [&](replay::SessionReplay &replay, bool writes) {
            return writes ? replay.DeviceStateChangedNotify(notify)
                          : replay.RegistrationNotKept(function, notify != nullptr);
        });
}

// ---- replay ----

void Simulator::StartReplay(const Settings &settings, std::FILE *problems)
{
    std::string error = settings.replayProblem;
    std::unique_ptr<replay::SessionReplay> started;
    if (error.empty())
        started = replay::SessionReplay::Load(
            settings.replay, [this](std::string note) { JournalNote(std::move(note)); }, problems, error);
    if (!started) {
        std::fprintf(
            problems,
            "TolvexSim: TOLVEX_SIM_REPLAY %s cannot be replayed: %s; every reader function returns %d\n",
            Quoted(settings.replay.path, '"', 200).c_str(), error.c_str(), TOLVEX_SIM_STATUS_REPLAY_UNUSABLE);
        JournalNote("replay: the session asked for at start cannot be replayed: " + Quoted(error, '"', 200));
    }
    Locked([&](SimLock &) {
        replay_ = Held(std::move(started));
        replayUnusable_ = !replay_;
        return 0;
    });
}

ControlReply Simulator::ReplayLocked(const Command &command)
{
    if (command.kind == CommandKind::ReplayStatus) {
        if (replayUnusable_)
            return Done("OK no replay: the session asked for at start could not be read");
        return Done(replay_ ? replay_->Status() : "OK no replay");
    }
    if (command.kind == CommandKind::ReplayOff) {
        RetireLocked(std::move(replay_));
        replayUnusable_ = false;
        return Done("OK replay off: the device model answers");
    }
    replay::ReplayRequest request = command.replay;
    if (request.keyFile.empty())
        request.keyFile = replayKeyFile_;
    std::string error;
    std::unique_ptr<replay::SessionReplay> started = replay::SessionReplay::Load(
        request, [this](std::string note) { JournalNote(std::move(note)); }, problems_, error);
    if (!started)
        return {false, "ERROR: " + Quoted(request.path, '\'', 80) + " cannot be replayed: " + error};
    RetireLocked(std::move(replay_));
    replay_ = Held(std::move(started));
    replayUnusable_ = false;
    return Done(replay_->Status());
}

std::shared_ptr<replay::SessionReplay> Simulator::Held(std::unique_ptr<replay::SessionReplay> replay)
{
    if (!replay)
        return nullptr;
    // A replay's destruction joins its thread, so that thread never destroys it: where it lets go
    // last (a call from inside a notification it delivers, made as the replay was turned off), the
    // replay waits among the retired ones for another thread.
    return std::shared_ptr<replay::SessionReplay>(replay.release(), [this](replay::SessionReplay *held) {
        if (!held->OnItsThread()) {
            delete held;
            return;
        }
        const std::lock_guard<std::mutex> guard(retiredMutex_);
        buried_.emplace_back(held);
        anyRetired_ = true;
    });
}

void Simulator::RetireLocked(std::shared_ptr<replay::SessionReplay> replay)
{
    if (!replay)
        return;
    replay->Stop();
    const std::lock_guard<std::mutex> guard(retiredMutex_);
    retired_.push_back(std::move(replay));
    anyRetired_ = true;
}

void Simulator::DropRetired()
{
    if (!anyRetired_ || mutex_.HeldByThisThread())
        return;
    std::vector<std::shared_ptr<replay::SessionReplay>> retired;
    std::vector<std::unique_ptr<replay::SessionReplay>> buried;
    {
        const std::lock_guard<std::mutex> guard(retiredMutex_);
        retired.swap(retired_);
        const auto own = std::stable_partition(buried_.begin(), buried_.end(),
                                               [](const auto &replay) { return replay->OnItsThread(); });
        buried.assign(std::make_move_iterator(own), std::make_move_iterator(buried_.end()));
        buried_.erase(own, buried_.end());
        anyRetired_ = !buried_.empty();
    }
    // Destroyed here, outside every lock of the simulator's.
}

void Simulator::StopReplay()
{
    {
        const SimLock lock(mutex_);
        RetireLocked(std::move(replay_));
    }
    DropRetired();
}

// ---- control ----

ControlReply Simulator::CarryOut(const ParsedCommand &parsed)
{
    if (!parsed.command)
        return {false, parsed.error};
    return Locked([&](SimLock &lock) { return CarryOutLocked(lock, *parsed.command); });
}

ControlReply Simulator::CarryOutLocked(SimLock &lock, const Command &command)
{
    switch (command.kind) {
    case CommandKind::Reset:
        ResetLocked(lock);
        return Done();
    case CommandKind::SetDeviceState:
        model_.SetDeviceState(command.state);
        return Done();
    case CommandKind::SetCardDataState:
        model_.SetCardDataState(command.state);
        return Done();
    case CommandKind::SwipeSample:
    case CommandKind::SwipeStripe:
        if (!model_.ReadsCards() && !command.evenWhenNotConnected)
            return {false, "ERROR: the reader is not connected, and a disconnected reader reads no card"};
        model_.SwipeStripe(command.kind == CommandKind::SwipeSample ? SampleStripe(command.sampleNumber)
                                                                    : command.stripe);
        return Done();
    case CommandKind::Swipe:
        model_.LoadSwipe(command.swipe);
        return Done();
    case CommandKind::DescribeKeys:
        return Done("OK " + model_.DescribeKeys());
    case CommandKind::ChooseSecurityLevel:
        return ControlReplyOf(model_.Reader().ChooseSecurityLevel(command.words[0]));
    case CommandKind::ChooseForm:
        return ControlReplyOf(model_.Reader().ChooseForm(command.words[0]));
    case CommandKind::SetKey:
        return ControlReplyOf(model_.Reader().LoadBaseDerivationKey(command.words[0]));
    case CommandKind::SetKsn:
        return ControlReplyOf(model_.Reader().SetKsn(command.words[0]));
    case CommandKind::LoadInitialKey:
        return ControlReplyOf(model_.Reader().LoadInitialKey(command.words[0], command.words[1]));
    case CommandKind::SetProductId:
        model_.SetProductId(command.productId);
        return Done();
    case CommandKind::SetReply:
    case CommandKind::ClearReply:
        model_.SetCommandReply(command.reply);
        return Done();
    case CommandKind::SetOverfill:
        model_.SetOverfill(command.on);
        return Done();
    case CommandKind::SetFault:
        faults_.Set(command.faultFunction, command.faultKind, command.faultStatus);
        return Done();
    case CommandKind::ClearFaults:
        faults_.Clear();
        return Done();
    case CommandKind::SetNotifyMode:
        notifier_.SetMode(command.notifyMode);
        return Done();
    case CommandKind::SetHoldLock:
        notifier_.SetHoldLock(command.on);
        return Done();
    case CommandKind::Flush:
        eventThread_.WaitUntilDone(lock);
        return Done();
    case CommandKind::SetAutopilot:
        eventThread_.SetAutopilot(command.autopilotMs);
        return Done();
    case CommandKind::Storm:
        eventThread_.AddStorm(static_cast<uint64_t>(command.stormStateChanges),
                              static_cast<uint64_t>(command.stormSwipes));
        return Done();
    case CommandKind::ListJournal:
        return Done(JournalListingLocked());
    case CommandKind::CountJournal:
        return Done("OK " + std::to_string(journal_.Count()));
    case CommandKind::ClearJournal:
        journal_.Clear();
        return Done();
    case CommandKind::Replay:
    case CommandKind::ReplayOff:
    case CommandKind::ReplayStatus:
        return ReplayLocked(command);
    case CommandKind::ListCommands:
        return Done(CommandListing());
    }
    return {false, "ERROR: not carried out"};
}

std::string Simulator::JournalListingLocked() const
{
    std::string listing = "OK";
    for (size_t i = 0; i < journal_.Count(); ++i)
        listing += (i == 0 ? " " : "; ") + JournalLine(journal_.At(i));
    return listing;
}

void Simulator::ResetLocked(SimLock &lock)
{
    // Nothing new may start, and nobody be called, while the event thread finishes what it is
    // doing; what it was still to do is cancelled.
    notifier_.Reset();
    eventThread_.Cancel(lock);
    notifier_.Reset();
    model_.Reset();
    faults_.Clear();
    journal_.Clear();
}

void Simulator::JournalNote(std::string text)
{
    Locked([&](SimLock &) {
        journal_.Add(std::move(text));
        return true;
    });
}

int32_t Simulator::JournalCount()
{
    return Locked([&](SimLock &) { return static_cast<int32_t>(journal_.Count()); });
}

std::optional<JournalEntry> Simulator::JournalAt(int32_t index)
{
    return Locked([&](SimLock &) {
        return index >= 0 && static_cast<size_t>(index) < journal_.Count()
                   ? std::optional<JournalEntry>(journal_.At(static_cast<size_t>(index)))
                   : std::nullopt;
    });
}

void Simulator::StopEventThread()
{
    eventThread_.Stop();
    const SimLock lock(mutex_);
    notifier_.DropQueued();
}

// ---- the event thread's work ----

bool Simulator::DeliverQueued(SimLock &lock)
{
    const std::optional<Notification> next = notifier_.TakeQueued();
    if (!next)
        return false;
    notifier_.Deliver(lock, *next);
    return true;
}

void Simulator::DeliverHere(SimLock &lock, bool holdLock)
{
    for (const StateChange &change : model_.TakeChanges())
        notifier_.Deliver(lock, {change, holdLock});
}

void Simulator::ToggleConnection(SimLock &lock, bool holdLock)
{
    model_.ToggleConnection();
    DeliverHere(lock, holdLock);
}

void Simulator::SwipeSample(SimLock &lock, int number, bool holdLock)
{
    model_.SwipeStripe(SampleStripe(number));
    DeliverHere(lock, holdLock);
}

} // namespace tolvexsim

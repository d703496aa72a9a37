#include "ControlCommands.h"

namespace tolvexsim {
namespace {

ControlReply Done(std::string text = "OK")
{
    return {true, std::move(text)};
}

ControlReply ControlReplyOf(const SettingReply &reply)
{
    return {reply.accepted, reply.text};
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

ControlReply ControlCommands::CarryOut(const ParsedCommand &parsed)
{
    if (!parsed.command)
        return {false, parsed.error};
    return parts_.Locked([&](SimLock &lock) { return CarryOutLocked(lock, *parsed.command); });
}

ControlReply ControlCommands::CarryOutLocked(SimLock &lock, const Command &command)
{
    DeviceModel &model = parts_.model;
    switch (command.kind) {
    case CommandKind::Reset:
        ResetLocked(lock);
        return Done();
    case CommandKind::SetDeviceState:
        model.SetDeviceState(command.state);
        return Done();
    case CommandKind::SetCardDataState:
        model.SetCardDataState(command.state);
        return Done();
    case CommandKind::SwipeSample:
    case CommandKind::SwipeStripe:
        if (!model.ReadsCards() && !command.evenWhenNotConnected)
            return {false, "ERROR: the reader is not connected, and a disconnected reader reads no card"};
        model.SwipeStripe(command.kind == CommandKind::SwipeSample ? SampleStripe(command.sampleNumber)
                                                                   : command.stripe);
        return Done();
    case CommandKind::Swipe:
        model.LoadSwipe(command.swipe);
        return Done();
    case CommandKind::DescribeKeys:
        return Done("OK " + model.DescribeKeys());
    case CommandKind::ChooseSecurityLevel:
        return ControlReplyOf(model.Reader().ChooseSecurityLevel(command.words[0]));
    case CommandKind::ChooseForm:
        return ControlReplyOf(model.Reader().ChooseForm(command.words[0]));
    case CommandKind::SetKey:
        return ControlReplyOf(model.Reader().LoadBaseDerivationKey(command.words[0]));
    case CommandKind::SetKsn:
        return ControlReplyOf(model.Reader().SetKsn(command.words[0]));
    case CommandKind::LoadInitialKey:
        return ControlReplyOf(model.Reader().LoadInitialKey(command.words[0], command.words[1]));
    case CommandKind::SetProductId:
        model.SetProductId(command.productId);
        return Done();
    case CommandKind::SetReply:
    case CommandKind::ClearReply:
        model.SetCommandReply(command.reply);
        return Done();
    case CommandKind::SetOverfill:
        model.SetOverfill(command.on);
        return Done();
    case CommandKind::SetFault:
        parts_.faults.Set(command.faultFunction, command.faultKind, command.faultStatus);
        return Done();
    case CommandKind::ClearFaults:
        parts_.faults.Clear();
        return Done();
    case CommandKind::SetNotifyMode:
        parts_.notifier.SetMode(command.notifyMode);
        return Done();
    case CommandKind::SetHoldLock:
        parts_.notifier.SetHoldLock(command.on);
        return Done();
    case CommandKind::Flush:
        parts_.eventThread.WaitUntilDone(lock);
        return Done();
    case CommandKind::SetAutopilot:
        parts_.eventThread.SetAutopilot(command.autopilotMs);
        return Done();
    case CommandKind::Storm:
        parts_.eventThread.AddStorm(static_cast<uint64_t>(command.stormStateChanges),
                                    static_cast<uint64_t>(command.stormSwipes));
        return Done();
    case CommandKind::ListJournal:
        return Done(JournalListingLocked());
    case CommandKind::CountJournal:
        return Done("OK " + std::to_string(parts_.journal.Count()));
    case CommandKind::ClearJournal:
        parts_.journal.Clear();
        return Done();
    case CommandKind::Replay:
    case CommandKind::ReplayOff:
    case CommandKind::ReplayStatus:
        return parts_.replay.CarryOutLocked(command);
    case CommandKind::ListCommands:
        return Done(CommandListing());
    }
    return {false, "ERROR: not carried out"};
}

std::string ControlCommands::JournalListingLocked() const
{
    std::string listing = "OK";
    for (size_t i = 0; i < parts_.journal.Count(); ++i)
        listing += (i == 0 ? " " : "; ") + JournalLine(parts_.journal.At(i));
    return listing;
}

void ControlCommands::ResetLocked(SimLock &lock)
{
    // Nothing new may start, and nobody be called, while the event thread finishes what it is
    // doing; what it was still to do is cancelled.
    parts_.notifier.Reset();
    parts_.eventThread.Cancel(lock);
    parts_.notifier.Reset();
    parts_.model.Reset();
    parts_.faults.Clear();
    parts_.journal.Clear();
}

} // namespace tolvexsim

#include "ReplayHolder.h"

#include "TextHelpers.h"

#include <algorithm>
#include <iterator>

namespace tolvexsim {
namespace {

ControlReply Done(std::string text)
{
    return {true, std::move(text)};
}

} // namespace

ReplayHolder::ReplayHolder(const FairRecursiveMutex &simulatorMutex, std::string keyFile, Note note,
                           std::FILE *problems)
    : simulatorMutex_(simulatorMutex), keyFile_(std::move(keyFile)), note_(std::move(note)),
      problems_(problems)
{}

std::unique_ptr<replay::SessionReplay> ReplayHolder::LoadAsked(const Settings &settings)
{
    std::string error = settings.replayProblem;
    std::unique_ptr<replay::SessionReplay> started;
    if (error.empty())
        started = replay::SessionReplay::Load(settings.replay, note_, problems_, error);
    if (!started) {
        std::fprintf(
            problems_,
            "TolvexSim: TOLVEX_SIM_REPLAY %s cannot be replayed: %s; every reader function returns %d\n",
            tolvex::Quoted(settings.replay.path, '"', 200).c_str(), error.c_str(),
            TOLVEX_SIM_STATUS_REPLAY_UNUSABLE);
        note_("replay: the session asked for at start cannot be replayed: " +
              tolvex::Quoted(error, '"', 200));
    }
    return started;
}

void ReplayHolder::HoldAskedLocked(std::unique_ptr<replay::SessionReplay> started)
{
    replay_ = Held(std::move(started));
    unusable_ = !replay_;
}

ControlReply ReplayHolder::CarryOutLocked(const Command &command)
{
    if (command.kind == CommandKind::ReplayStatus) {
        if (unusable_)
            return Done("OK no replay: the session asked for at start could not be read");
        return Done(replay_ ? replay_->Status() : "OK no replay");
    }
    if (command.kind == CommandKind::ReplayOff) {
        RetireLocked(std::move(replay_));
        unusable_ = false;
        return Done("OK replay off: the device model answers");
    }
    replay::ReplayRequest request = command.replay;
    if (request.keyFile.empty())
        request.keyFile = keyFile_;
    std::string error;
    std::unique_ptr<replay::SessionReplay> started =
        replay::SessionReplay::Load(request, note_, problems_, error);
    if (!started)
        return {false, "ERROR: " + tolvex::Quoted(request.path, '\'', 80) + " cannot be replayed: " + error};
    RetireLocked(std::move(replay_));
    replay_ = Held(std::move(started));
    unusable_ = false;
    return Done(replay_->Status());
}

std::shared_ptr<replay::SessionReplay> ReplayHolder::Held(std::unique_ptr<replay::SessionReplay> replay)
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

void ReplayHolder::RetireLocked(std::shared_ptr<replay::SessionReplay> replay)
{
    if (!replay)
        return;
    replay->Stop();
    const std::lock_guard<std::mutex> guard(retiredMutex_);
    retired_.push_back(std::move(replay));
    anyRetired_ = true;
}

void ReplayHolder::DropRetired()
{
    if (!anyRetired_ || simulatorMutex_.HeldByThisThread())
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

} // namespace tolvexsim

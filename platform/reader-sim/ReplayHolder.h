// The session the simulator replays in place of the device model, if any, and the replays it
// turned off. A replay's destruction joins its thread, so the simulator lets go of one only where
// none of its locks is held, and never on the replay's own thread. Called under the simulator's
// lock, but for LoadAsked and DropRetired.
#pragma once

#include "CommandParser.h"
#include "ControlReply.h"
#include "FairRecursiveMutex.h"
#include "SessionReplay.h"
#include "Settings.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvexsim {

class ReplayHolder
{
public:
    using Note = replay::SessionReplay::Note;

    // `simulatorMutex` is the lock the simulator calls under; `note` journals a line of the
    // replay's; `problems` (stderr) hears why a replay asked for at start cannot start.
    ReplayHolder(const FairRecursiveMutex &simulatorMutex, std::string keyFile, Note note,
                 std::FILE *problems);

    // The replay asked for as the library starts, loaded outside the lock; nullptr, reported on
    // `problems` and in the journal, when it cannot start.
    std::unique_ptr<replay::SessionReplay> LoadAsked(const Settings &settings);
    // Holds what LoadAsked gave: from now on the replay answers, or every reader function returns
    // TOLVEX_SIM_STATUS_REPLAY_UNUSABLE when it gave nothing.
    void HoldAskedLocked(std::unique_ptr<replay::SessionReplay> started);

    // Whether a reader function goes to the replay rather than to the device model.
    bool AnswersLocked() const { return replay_ || unusable_; }
    bool UnusableLocked() const { return unusable_; }
    std::shared_ptr<replay::SessionReplay> CurrentLocked() const { return replay_; }

    // The replay, replay off and replay status commands.
    ControlReply CarryOutLocked(const Command &command);
    // Ends the replay under way; it is let go of by the next DropRetired.
    void StopLocked() { RetireLocked(std::move(replay_)); }
    // Lets go of the replays no longer in use, unless a lock of the simulator's is held.
    void DropRetired();

private:
    // A replay as the simulator holds it: destroyed (its thread joined) never on its own thread.
    std::shared_ptr<replay::SessionReplay> Held(std::unique_ptr<replay::SessionReplay> replay);
    // A replay no longer in use: stopped now, let go of once no lock of the simulator is held.
    void RetireLocked(std::shared_ptr<replay::SessionReplay> replay);

    const FairRecursiveMutex &simulatorMutex_;
    std::string keyFile_;
    Note note_;
    std::FILE *problems_;
    // The session being replayed; unusable when the one asked for at start could not be read.
    std::shared_ptr<replay::SessionReplay> replay_;
    bool unusable_ = false;
    std::mutex retiredMutex_;
    std::atomic<bool> anyRetired_{false};
    std::vector<std::shared_ptr<replay::SessionReplay>> retired_;
    std::vector<std::unique_ptr<replay::SessionReplay>> buried_; // let go of last on their own thread
};

} // namespace tolvexsim

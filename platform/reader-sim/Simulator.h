// The simulated reader as one object: the device model, the injected faults, the journal, the
// notifications and the event thread, behind one fair recursive lock. Every public operation
// takes the lock once and does its whole work under it, so that calls from inside a notification
// work on any thread and a command happens whole or not at all; notifications are delivered after
// the operation's work, with the lock held only when hold-lock is on (or a storm says so), as
// careless real libraries do.
#pragma once

#include "CommandParser.h"
#include "DeviceModel.h"
#include "EventThread.h"
#include "FairRecursiveMutex.h"
#include "FaultTable.h"
#include "Journal.h"
#include "Notifier.h"
#include "SessionReplay.h"
#include "Settings.h"
#include "TolvexFunctions.h"
#include "TolvexSim.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tolvexsim {

struct ControlReply
{
    bool carriedOut;
    std::string text; // "OK..." or "ERROR: ..."
};

class Simulator : private EventThread::Work
{
public:
    // Starts as `settings` say, running their startup commands last; a rejected one is reported
    // on `problems` and the others still run.
    explicit Simulator(const Settings &settings, std::FILE *problems = stderr);
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;
    ~Simulator() override { StopReplay(); }

    // Reader functions: journalled, subject to injected faults. While a session is replayed (the
    // replay command, TOLVEX_SIM_REPLAY) the replay does the work the device model does otherwise:
    // a failing fault still replaces the status of the call the replay served, and a fault that
    // writes nothing keeps the replay's outputs from the caller's memory.
    TOLVEX_READER_FUNCTIONS(TOLVEX_READER_METHOD)

    // Control, not journalled: every control, whether it came as text or through a C function of
    // TolvexSim.h, is a command value carried out here whole under the lock. A rejected one
    // (`parsed` holds no command) changes nothing and replies with its error.
    ControlReply CarryOut(const ParsedCommand &parsed);
    ControlReply Control(std::string_view command) { return CarryOut(ParseCommand(command)); }

    int32_t JournalCount();
    std::optional<JournalEntry> JournalAt(int32_t index);
    // A line of the simulator's own in the journal, e.g. where a replay departs from its recording.
    void JournalNote(std::string text);

    // Ends a replay under way and waits for its thread (at unload, before the simulator goes).
    void StopReplay();

    // For library unload: stops the event thread for good and waits for it, unless called on it.
    // Notifications meant for it are dropped from then on.
    void StopEventThread();

    // How many threads are waiting to enter the simulator right now.
    int32_t LockWaiters() const { return mutex_.Waiters(); }

private:
    // Runs `action(lock)` under the lock, then notifies what it changed: queued for the event
    // thread, or right here, inside the call that caused it.
    template <class Action> auto Locked(Action &&action);
    void NotifyChanges(SimLock &lock);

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

    ControlReply CarryOutLocked(SimLock &lock, const Command &command);
    ControlReply ReplayLocked(const Command &command);
    // The replay asked for as the library starts; reported on `problems` when it cannot start.
    void StartReplay(const Settings &settings, std::FILE *problems);
    // A replay as the simulator holds it: destroyed (its thread joined) never on its own thread.
    std::shared_ptr<replay::SessionReplay> Held(std::unique_ptr<replay::SessionReplay> replay);
    // A replay no longer in use: stopped now, let go of once no lock of the simulator is held.
    void RetireLocked(std::shared_ptr<replay::SessionReplay> replay);
    void DropRetired();
    void ResetLocked(SimLock &lock);
    std::string JournalListingLocked() const;

    // EventThread::Work: the event thread delivers what it causes itself, in order.
    bool DeliverQueued(SimLock &lock) override;
    void ToggleConnection(SimLock &lock, bool holdLock) override;
    void SwipeSample(SimLock &lock, int number, bool holdLock) override;
    bool DeviceOpen() const override { return model_.IsOpen(); }
    bool ReadsCards() const override { return model_.ReadsCards(); }
    void DeliverHere(SimLock &lock, bool holdLock);

    mutable FairRecursiveMutex mutex_;
    DeviceModel model_;
    FaultTable faults_;
    Journal journal_;
    Notifier notifier_;
    // It stops, and joins its thread, before the parts its work uses go.
    EventThread eventThread_;
    // The session being replayed; unusable when the one asked for at start could not be read.
    std::shared_ptr<replay::SessionReplay> replay_;
    bool replayUnusable_ = false;
    std::string replayKeyFile_;
    std::FILE *problems_;
    std::mutex retiredMutex_;
    std::atomic<bool> anyRetired_{false};
    std::vector<std::shared_ptr<replay::SessionReplay>> retired_;
    std::vector<std::unique_ptr<replay::SessionReplay>> buried_; // let go of last on their own thread
};

} // namespace tolvexsim

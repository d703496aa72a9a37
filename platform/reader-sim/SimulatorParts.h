// The simulated reader's parts behind its one fair recursive lock: the device model, the injected
// faults, the journal, the notifications, the event thread and the replay. Every operation takes
// the lock once and does its whole work under it (Locked), so that calls from inside a
// notification work on any thread and a command happens whole or not at all; notifications are
// delivered after the operation's work, with the lock held only when hold-lock is on (or a storm
// says so), as careless real libraries do.
#pragma once

#include "DeviceModel.h"
#include "EventThread.h"
#include "FairRecursiveMutex.h"
#include "FaultTable.h"
#include "Journal.h"
#include "Notifier.h"
#include "ReplayHolder.h"
#include "Settings.h"

#include <cstdio>
#include <string>

namespace tolvexsim {

class SimulatorParts : private EventThread::Work
{
public:
    SimulatorParts(const Settings &settings, std::FILE *problems);
    SimulatorParts(const SimulatorParts &) = delete;
    SimulatorParts &operator=(const SimulatorParts &) = delete;

    // Runs `action(lock)` under the lock, then notifies what it changed: queued for the event
    // thread, or right here, inside the call that caused it. Replays turned off meanwhile are let
    // go of once the lock is.
    template <class Action> auto Locked(Action &&action)
    {
        SimLock lock(mutex);
        auto result = action(lock);
        NotifyChanges(lock);
        lock.unlock();
        replay.DropRetired();
        return result;
    }
    // A line of the simulator's own in the journal, e.g. where a replay departs from its recording.
    void JournalNote(std::string text);

    mutable FairRecursiveMutex mutex;
    DeviceModel model;
    FaultTable faults;
    Journal journal;
    Notifier notifier;
    // It stops, and joins its thread, before the parts its work uses go.
    EventThread eventThread;
    ReplayHolder replay;

private:
    void NotifyChanges(SimLock &lock);

    // EventThread::Work: the event thread delivers what it causes itself, in order.
    bool DeliverQueued(SimLock &lock) override;
    void ToggleConnection(SimLock &lock, bool holdLock) override;
    void SwipeSample(SimLock &lock, int number, bool holdLock) override;
    bool DeviceOpen() const override { return model.IsOpen(); }
    bool ReadsCards() const override { return model.ReadsCards(); }
    void DeliverHere(SimLock &lock, bool holdLock);
};

} // namespace tolvexsim

#include "SimulatorParts.h"

namespace tolvexsim {

SimulatorParts::SimulatorParts(const Settings &settings, std::FILE *problems)
    : model(settings.reader), eventThread(mutex, *this),
      replay(
          mutex, settings.replay.keyFile, [this](std::string note) { JournalNote(std::move(note)); },
          problems)
{}

void SimulatorParts::JournalNote(std::string text)
{
    Locked([&](SimLock &) {
        journal.Add(std::move(text));
        return true;
    });
}

void SimulatorParts::NotifyChanges(SimLock &lock)
{
    const std::vector<StateChange> changes = model.TakeChanges();
    const std::vector<Notification> here = notifier.Raise(changes, false);
    if (eventThread.Stopped())
        notifier.DropQueued();
    else
        eventThread.NotificationsQueued(changes.size() - here.size());
    for (const Notification &notification : here)
        notifier.Deliver(lock, notification);
}

// ---- the event thread's work ----

bool SimulatorParts::DeliverQueued(SimLock &lock)
{
    const std::optional<Notification> next = notifier.TakeQueued();
    if (!next)
        return false;
    notifier.Deliver(lock, *next);
    return true;
}

void SimulatorParts::DeliverHere(SimLock &lock, bool holdLock)
{
    for (const StateChange &change : model.TakeChanges())
        notifier.Deliver(lock, {change, holdLock});
}

void SimulatorParts::ToggleConnection(SimLock &lock, bool holdLock)
{
    model.ToggleConnection();
    DeliverHere(lock, holdLock);
}

void SimulatorParts::SwipeSample(SimLock &lock, int number, bool holdLock)
{
    model.SwipeStripe(SampleStripe(number));
    DeliverHere(lock, holdLock);
}

} // namespace tolvexsim

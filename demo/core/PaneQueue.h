// Carries appends from any thread to the thread that owns the pane. On that thread an append
// is written at once; on any other it is queued and the owner woken, once per batch, to write
// all that waits in one piece. Each append arrives whole and in the order the appends were made,
// and no caller ever waits for the owner's thread: a library that notifies while holding a lock
// of its own may be what that thread is waiting in.
#pragma once

#include "PaneSink.h"
#include "PaneWakeUp.h"

#include <mutex>
#include <string>
#include <thread>

class PaneQueue : public PaneSink
{
public:
    // The thread that constructs the queue owns `pane`: only it ever writes to it.
    PaneQueue(PaneSink &pane, PaneWakeUp &wakeUp);
    PaneQueue(const PaneQueue &) = delete;
    PaneQueue &operator=(const PaneQueue &) = delete;

    // Any thread. On the owner's, text that other threads queued earlier goes first, in the same
    // write.
    void Append(const std::string &text) override;
    // Called on the owner's thread when woken: writes everything queued so far in one piece.
    void Deliver();

private:
    bool OnOwnerThread() const;
    std::string TakeQueued();

    PaneSink &m_pane;
    PaneWakeUp &m_wakeUp;
    const std::thread::id m_owner;
    // Held only to add to the queued text or to take it, never while writing to the pane.
    std::mutex m_mutex;
    std::string m_queued;
};

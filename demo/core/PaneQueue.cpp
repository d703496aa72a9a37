/*
 * Writes at once on the constructing thread and queues on others, with one mutex guarding the
 * queued text.
 */
#include "PaneQueue.h"

PaneQueue::PaneQueue(PaneSink &pane, PaneWakeUp &wakeUp)
    : m_pane(pane), m_wakeUp(wakeUp), m_owner(std::this_thread::get_id())
{}

void PaneQueue::Append(const std::string &text)
{
    if (OnOwnerThread()) {
        // With "A" queued, appending "B" writes "AB"; the wake-up already sent for "A" then
        // delivers nothing.
        m_pane.Append(TakeQueued() + text);
        return;
    }
    bool queueWasEmpty = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        queueWasEmpty = m_queued.empty();
        m_queued += text;
    }
    // Whoever finds the queue empty starts a batch: one wake-up takes all that joins it.
    if (queueWasEmpty)
        m_wakeUp.Wake();
}

void PaneQueue::Deliver()
{
    const std::string queued = TakeQueued();
    if (!queued.empty())
        m_pane.Append(queued);
}

bool PaneQueue::OnOwnerThread() const
{
    return std::this_thread::get_id() == m_owner;
}

std::string PaneQueue::TakeQueued()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::string queued;
    // Emptying the queue under the lock makes the next append from another thread start a new
    // batch.
    queued.swap(m_queued);
    return queued;
}

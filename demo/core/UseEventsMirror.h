// The "Use Events" box as every thread may read it. Only the dialog's thread may read the box
// itself; a notification on another thread must not wait for that thread, so it reads the state
// the dialog's thread last copied here.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

class UseEventsMirror
{
public:
    // `readBox` is called only on the constructing thread (the dialog's); it gives nothing while
    // the box has no window, and the mirror then keeps what it last saw.
    explicit UseEventsMirror(std::function<std::optional<bool>()> readBox);

    // Copies the box's state. Called on the dialog's thread after each of its messages and before
    // anything that may notify on another thread.
    void Refresh();
    // Any thread. On the dialog's thread the box is read afresh, so that a change made without a
    // message to the dialog (BM_SETCHECK sent to the box) counts at once.
    bool IsChecked();

private:
    const std::function<std::optional<bool>()> m_readBox;
    const std::thread::id m_owner;
    std::atomic<bool> m_checked{false};
};

// Wakes the dialog's thread by posting its window a message, which never waits for that thread.
#pragma once

#include "PaneWakeUp.h"

#include <windows.h>

#include <atomic>

class PostedWakeUp : public PaneWakeUp
{
public:
    explicit PostedWakeUp(UINT message);

    // Called by the dialog's initialisation, before anything may notify on another thread, with
    // the window that handles `message`.
    void SetTarget(HWND window);
    // Any thread: posts the message (PostMessage). Before there is a window nothing is posted,
    // rather than to the calling thread's own queue.
    void Wake() override;

private:
    const UINT m_message;
    std::atomic<HWND> m_target{nullptr};
};

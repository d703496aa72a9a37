// How a thread that queued text for the pane asks the pane's own thread to come and take it.
#pragma once

class PaneWakeUp
{
public:
    virtual ~PaneWakeUp() = default;

    // Called on any thread, at most once per batch, when text is waiting. Must return without
    // waiting for the pane's thread (the dialog posts itself a message); the pane's thread then
    // calls PaneQueue::Deliver.
    virtual void Wake() = 0;
};

// A pane for tests that records every write separately, so that a test can tell one write from
// two. Only the queue's owner writes to it, but a test may read it on another thread.
#pragma once

#include "PaneSink.h"

#include <mutex>
#include <string>
#include <vector>

class RecordingPane : public PaneSink
{
public:
    void Append(const std::string &text) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_writes.push_back(text);
    }

    std::vector<std::string> Writes() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_writes;
    }

    // The writes so far; the next call gives only those that come after.
    std::vector<std::string> TakeWrites()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> writes;
        writes.swap(m_writes);
        return writes;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_writes;
};

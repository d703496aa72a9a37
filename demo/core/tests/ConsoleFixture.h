// A console with a string for a pane and a flag for the "Use Events" box, in front of the
// simulated reader.
#pragma once

#include "DemoConsole.h"
#include "TolvexSim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// Records every append separately, so that a test can tell one append from two. Appends may come
// from the simulated reader's own thread.
class FakeConsole : public DemoConsole
{
public:
    // As the dialog does first thing in its destructor.
    ~FakeConsole() override { DetachFromNotifications(); }

    using DemoConsole::DetachFromNotifications;

    std::vector<std::string> Appends() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_appends;
    }

    std::string Pane() const
    {
        std::string pane;
        for (const std::string &append : Appends())
            pane += append;
        return pane;
    }

    std::atomic<bool> useEvents{true};

protected:
    bool IsUseEventsChecked() override { return useEvents; }

    void AppendToPane(const std::string &text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_appends.push_back(text);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_appends;
};

// Each test starts from a simulated reader at power-on with the two notification functions
// registered, as the dialog registers them, and an empty journal.
class ConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(TolvexSimReset(), 0);
        ASSERT_EQ(TolvexCardDataStateChangedNotify(OnCardDataStateChanged), 0);
        ASSERT_EQ(TolvexDeviceStateChangedNotify(OnDeviceStateChanged), 0);
        ASSERT_EQ(TolvexSimJournalClear(), 0);
    }

    void TearDown() override { TolvexSimReset(); }

    // Loads a swipe into the simulated reader; the card-data state becomes ready (and is notified).
    static void Swipe(const TolvexCardData &record, const std::vector<const char *> &items)
    {
        ASSERT_EQ(TolvexSimSwipe(&record, items.data(), static_cast<int32_t>(items.size())), 0);
    }

    // The names of the reader functions called since the journal was last cleared.
    static std::vector<std::string> JournalFunctions()
    {
        std::vector<std::string> functions;
        for (int32_t index = 0; index < TolvexSimJournalCount(); ++index) {
            char entry[512] = {};
            TolvexSimJournalEntry(index, entry, sizeof entry);
            const std::string text = entry;
            functions.push_back(text.substr(0, text.find('(')));
        }
        return functions;
    }

    FakeConsole console;
};

// Names parameterised tests after their table rows.
struct RowName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row> &info) const
    {
        return info.param.name;
    }
};

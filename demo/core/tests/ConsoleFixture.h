// The demo's core put together as the dialog puts it, with a string for a pane and a flag for the
// "Use Events" box, in front of the simulated reader.
#pragma once

#include "MainDialogPointer.h"
#include "PaneQueue.h"
#include "ReaderStateMonitor.h"
#include "RecordingPane.h"
#include "TolvexSim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// Stands in for the message the dialog posts itself: counts the wake-ups that the owner's
// thread has not answered yet.
class CountingWakeUp : public PaneWakeUp
{
public:
    void Wake() override { ++m_pending; }

    // Whether a wake-up came since the last call; the owner's thread then delivers.
    bool TakePending() { return m_pending.exchange(0) > 0; }
    int Pending() const { return m_pending; }

private:
    std::atomic<int> m_pending{0};
};

// The core parts that CTolvexDemoDlg owns, wired the same way; built on the test's thread, which
// plays the dialog's thread.
class FakeDialog
{
public:
    FakeDialog();
    ~FakeDialog();
    FakeDialog(const FakeDialog &) = delete;
    FakeDialog &operator=(const FakeDialog &) = delete;

    // Checks or unchecks the box as a click does; the dialog's thread then refreshes the mirror.
    void SetUseEvents(bool checked);
    // The dialog's timer handler, with the dialog's two remembered states.
    void PollStep(uintptr_t timerId) { monitor.PollStep(timerId, m_lastCardDataState, m_lastDeviceState); }

    // Every write the pane has had, after the dialog's thread answered a pending wake-up, as its
    // message loop would.
    std::vector<std::string> Appends();
    std::string Pane();

    RecordingPane pane;
    CountingWakeUp wakeUp;
    PaneQueue queue{pane, wakeUp};
    std::atomic<bool> box{true};
    UseEventsMirror useEvents{[this]() -> std::optional<bool> { return box.load(); }};
    ReaderStateMonitor monitor{queue, useEvents};

private:
    int32_t m_lastDeviceState = -1;
    int32_t m_lastCardDataState = -1;
};

// The main dialog as the notification functions below find it.
extern MainDialogPointer<FakeDialog> g_fakeMainDialog;

// Registered with the simulated reader as the dialog registers its own two.
void TOLVEX_CALL NotifyFakeDialogOfCardData(CardDataState state);
void TOLVEX_CALL NotifyFakeDialogOfDevice(DeviceState state);

// Each test starts from a simulated reader at power-on with the two notification functions
// registered, as the dialog registers them, and an empty journal.
class ConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(TolvexSimReset(), 0);
        ASSERT_EQ(TolvexCardDataStateChangedNotify(NotifyFakeDialogOfCardData), 0);
        ASSERT_EQ(TolvexDeviceStateChangedNotify(NotifyFakeDialogOfDevice), 0);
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

    FakeDialog console;
};

// Names parameterised tests after their table rows.
struct RowName
{
    template <typename Row> std::string operator()(const ::testing::TestParamInfo<Row> &info) const
    {
        return info.param.name;
    }
};

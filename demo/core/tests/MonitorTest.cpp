// The reader state monitor: notifications in event mode, the timer's poll step, and notifications
// that arrive while the dialog goes away.
#include "ConsoleFixture.h"
#include "SampleCard.h"

namespace {

using Texts = std::vector<std::string>;

// Spelled out again because the monitor's own constant is local to its source file.
const std::string READY = "Card Data State=READY\r\n";

using EventTest = ConsoleTest;

// The box starts checked, so the swipe itself triggers the report. The ready line and the block
// form one write, and the later state change forms a second.
TEST_F(EventTest, ReadyThenNotReadyShowsTheBlockBetweenTheTwoLines)
{
    Swipe(SampleRecord(), SAMPLE_ITEMS);
    ASSERT_EQ(TolvexSimSetCardDataState(TOLVEX_CARD_DATA_NOT_READY), 0);

    EXPECT_EQ(console.Appends(), (Texts{READY + SAMPLE_BLOCK, "Card Data State=NOT READY\r\n"}));
    // The card text ends without a line break, so the next message continues its line.
    const std::string pane = console.Pane();
    const std::string tail = "\r\nDOE/JANE\r\n3012Card Data State=NOT READY\r\n";
    EXPECT_EQ(pane.substr(pane.size() - tail.size()), tail);
    // Event mode leaves the library's buffer alone.
    EXPECT_EQ(JournalFunctions(), (Texts{"TolvexGetCardData", "TolvexGetCardDataStr"}));
}

enum class Notification
{
    CardData,
    Device
};

// One notification and the line it must give. The states are plain numbers so that values outside
// the library's constants can be tried: for card data 0 is not ready, 1 ready and 2 error; for the
// device 0 is disconnected, 1 connected and 2 error.
struct NotificationCase
{
    const char *name;
    Notification kind;
    int32_t state;
    bool useEvents;
    const char *message; // null: nothing is written
};

class NotificationTest : public ConsoleTest, public ::testing::WithParamInterface<NotificationCase>
{
};

// Calls the notification functions directly, so the simulated reader's own state plays no part and
// an empty journal proves that the monitor asked the library nothing.
TEST_P(NotificationTest, WritesItsLineWithoutCallingTheLibrary)
{
    console.SetUseEvents(GetParam().useEvents);

    if (GetParam().kind == Notification::CardData)
        NotifyFakeDialogOfCardData(GetParam().state);
    else
        NotifyFakeDialogOfDevice(GetParam().state);

    // A null message expects no write at all, which differs from a write of an empty text.
    EXPECT_EQ(console.Appends(), GetParam().message ? Texts{GetParam().message} : Texts{});
    EXPECT_EQ(JournalFunctions(), Texts{});
}

// A ready card in event mode is not in this table because it does call the library, to read the
// swipe. A card error writes nothing here, although poll mode has a line for it.
INSTANTIATE_TEST_SUITE_P(
    States, NotificationTest,
    ::testing::Values(
        NotificationCase{"CardNotReady", Notification::CardData, 0, true, "Card Data State=NOT READY\r\n"},
        NotificationCase{"CardError", Notification::CardData, 2, true, nullptr},
        NotificationCase{"CardUnknown", Notification::CardData, -1, true, nullptr},
        NotificationCase{"DeviceDisconnected", Notification::Device, 0, true,
                         "Device State=DISCONNECTED\r\n"},
        NotificationCase{"DeviceConnected", Notification::Device, 1, true, "Device State=CONNECTED\r\n"},
        NotificationCase{"DeviceError", Notification::Device, 2, true, "Device State=ERROR\r\n"},
        NotificationCase{"DeviceUnknown", Notification::Device, 3, true, nullptr},
        NotificationCase{"UncheckedCardNotReady", Notification::CardData, 0, false, nullptr},
        NotificationCase{"UncheckedCardReady", Notification::CardData, 1, false, nullptr},
        NotificationCase{"UncheckedDeviceConnected", Notification::Device, 1, false, nullptr},
        NotificationCase{"UncheckedDeviceError", Notification::Device, 2, false, nullptr}),
    RowName());

const std::string CONNECTED = "Device State=CONNECTED\r\n";

struct DeliveryCase
{
    const char *name;
    int32_t notifyMode;
    int32_t holdLock;
    // What the pane is written, and how often the dialog's thread was woken for it: on the
    // caller's thread each message is written at once; from the simulator's thread both wait in
    // the queue for one wake-up and reach the pane as one write.
    int wakeUps;
    // Whether both messages arrive joined in one write or as two separate ones.
    bool oneWrite;
};

class DeliveryTest : public ConsoleTest, public ::testing::WithParamInterface<DeliveryCase>
{
};

// Runs the same open and swipe with notifications on either thread, with and without the
// simulator's lock held. The monitor calls back into the library from inside the ready
// notification, so those calls must also work while the lock is held.
TEST_P(DeliveryTest, NotificationsReachThePaneWhereverTheyComeFrom)
{
    // Both settings come before the device is opened, since opening already sends the first
    // notification.
    ASSERT_EQ(TolvexSimSetNotifyMode(GetParam().notifyMode), 0);
    ASSERT_EQ(TolvexSimSetHoldLockWhileNotifying(GetParam().holdLock), 0);

    ASSERT_EQ(TolvexOpenDevice(""), 0);
    Swipe(SampleRecord(), SAMPLE_ITEMS);
    ASSERT_EQ(TolvexSimFlush(), 0);

    // Must be read before Appends, which answers the wake-up and sets the count back to zero.
    EXPECT_EQ(console.wakeUp.Pending(), GetParam().wakeUps);
    const Texts expected = GetParam().oneWrite ? Texts{CONNECTED + READY + SAMPLE_BLOCK}
                                               : Texts{CONNECTED, READY + SAMPLE_BLOCK};
    EXPECT_EQ(console.Appends(), expected);
    const bool onOwnThread = GetParam().notifyMode == TOLVEX_SIM_NOTIFY_ON_OWN_THREAD;
    // An ASSERT, because the next line reads entry 1, which exists only if this list is right.
    ASSERT_EQ(JournalFunctions(), (Texts{"TolvexOpenDevice", "TolvexGetCardData", "TolvexGetCardDataStr"}));
    // Entry 1 is TolvexGetCardData, called from inside the ready notification, so its thread is
    // the one the notification ran on. It must differ from the test's thread exactly in the
    // own-thread mode.
    EXPECT_EQ(TolvexSimJournalThread(1) != TolvexSimCurrentThread(), onOwnThread);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DeliveryTest,
    ::testing::Values(DeliveryCase{"OnCaller", TOLVEX_SIM_NOTIFY_ON_CALLER, 0, 0, false},
                      DeliveryCase{"OnCallerUnderLock", TOLVEX_SIM_NOTIFY_ON_CALLER, 1, 0, false},
                      DeliveryCase{"OnOwnThread", TOLVEX_SIM_NOTIFY_ON_OWN_THREAD, 0, 1, true},
                      DeliveryCase{"OnOwnThreadUnderLock", TOLVEX_SIM_NOTIFY_ON_OWN_THREAD, 1, 1, true}),
    RowName());

// Poll mode from the start: the box unchecked, the reader opened and connected, no card.
class PollTest : public ConsoleTest
{
protected:
    // The base class resets the reader, so it goes first. The box is unchecked before the device
    // is opened, or the connected notification would already write a line. The journal is cleared
    // last, to drop the open call.
    void SetUp() override
    {
        ConsoleTest::SetUp();
        console.SetUseEvents(false);
        ASSERT_EQ(TolvexOpenDevice(""), 0);
        ASSERT_EQ(TolvexSimJournalClear(), 0);
    }
};

// The fake dialog remembers -1 for both states, which no state equals, so the first tick reports
// both. Later ticks still ask the library but find nothing new: three ticks with two queries each
// give the 6 journal entries.
TEST_F(PollTest, FirstTickReportsCardDataThenDeviceAndLaterTicksNothing)
{
    console.PollStep(POLL_TIMER_ID);

    EXPECT_EQ(console.Appends(), (Texts{"Card Data Status=NOT READY\r\n", "Device State=CONNECTED\r\n"}));
    EXPECT_EQ(JournalFunctions(), (Texts{"TolvexGetCardDataState", "TolvexGetDeviceState"}));

    console.PollStep(POLL_TIMER_ID);
    console.PollStep(POLL_TIMER_ID);

    EXPECT_EQ(console.Appends().size(), 2u);
    EXPECT_EQ(TolvexSimJournalCount(), 6);
}

TEST_F(PollTest, ReadyCardIsShownOnceThenTheBufferIsCleared)
{
    // Uses up the first reports, so that the next tick has only the card to show.
    console.PollStep(POLL_TIMER_ID);
    Swipe(SampleRecord(), SAMPLE_ITEMS);
    TolvexSimJournalClear();

    console.PollStep(POLL_TIMER_ID);

    EXPECT_EQ(console.Appends().back(), READY + SAMPLE_BLOCK);
    EXPECT_EQ(JournalFunctions(),
              (Texts{"TolvexGetCardDataState", "TolvexGetCardData", "TolvexGetCardDataStr",
                     "TolvexClearBuffer", "TolvexGetDeviceState"}));

    // Clearing the buffer made the card data not ready again, which this tick reports as a change.
    // The pane then has four writes: two from the first tick, the block and this line.
    console.PollStep(POLL_TIMER_ID);

    EXPECT_EQ(console.Appends().back(), "Card Data Status=NOT READY\r\n");
    EXPECT_EQ(console.Appends().size(), 4u);
}

struct PollChangeCase
{
    const char *name;
    int32_t cardDataState; // -1: left as it is
    int32_t deviceState;   // -1: left as it is
    Texts messages;
};

class PollChangeTest : public PollTest, public ::testing::WithParamInterface<PollChangeCase>
{
};

// The first tick sets the remembered states, so the second reports only what the case changed,
// with card data before the device. A state left alone gives no line.
TEST_P(PollChangeTest, TickAfterAChangeReportsIt)
{
    console.PollStep(POLL_TIMER_ID);
    if (GetParam().cardDataState >= 0) {
        ASSERT_EQ(TolvexSimSetCardDataState(GetParam().cardDataState), 0);
    }
    if (GetParam().deviceState >= 0) {
        ASSERT_EQ(TolvexSimSetDeviceState(GetParam().deviceState), 0);
    }
    // Marks where the first tick's writes end, so that only the later ones are compared.
    const size_t before = console.Appends().size();

    console.PollStep(POLL_TIMER_ID);

    const Texts appends = console.Appends();
    EXPECT_EQ(Texts(appends.begin() + static_cast<ptrdiff_t>(before), appends.end()), GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PollChangeTest,
    ::testing::Values(PollChangeCase{"CardError", 2, -1, {"Card Data Status=ERROR\r\n"}},
                      PollChangeCase{"DeviceError", -1, 2, {"Device State=NOT CONNECTED\r\n"}},
                      PollChangeCase{"DeviceDisconnected", -1, 0, {"Device State=NOT CONNECTED\r\n"}},
                      PollChangeCase{"BothChanged",
                                     2,
                                     0,
                                     {"Card Data Status=ERROR\r\n", "Device State=NOT CONNECTED\r\n"}}),
    RowName());

// Event mode does not touch the states the poll remembers. The last poll saw connected, the three
// notifications write their own lines, and the next poll finds the error state and reports it once
// more in its own words. Had the device ended as connected, that tick would have written nothing.
TEST_F(PollTest, TickAfterEventModeReportsWhatDiffersFromTheLastPoll)
{
    console.PollStep(POLL_TIMER_ID);
    console.SetUseEvents(true);
    ASSERT_EQ(TolvexSimSetDeviceState(TOLVEX_DEVICE_DISCONNECTED), 0);
    ASSERT_EQ(TolvexSimSetDeviceState(TOLVEX_DEVICE_CONNECTED), 0);
    ASSERT_EQ(TolvexSimSetDeviceState(TOLVEX_DEVICE_ERROR), 0);
    console.SetUseEvents(false);

    console.PollStep(POLL_TIMER_ID);

    EXPECT_EQ(console.Appends(), (Texts{"Card Data Status=NOT READY\r\n", "Device State=CONNECTED\r\n",
                                        "Device State=DISCONNECTED\r\n", "Device State=CONNECTED\r\n",
                                        "Device State=ERROR\r\n", "Device State=NOT CONNECTED\r\n"}));
}

struct SkippedTickCase
{
    const char *name;
    uintptr_t timerId;
    bool useEvents;
};

class SkippedTickTest : public PollTest, public ::testing::WithParamInterface<SkippedTickCase>
{
};

TEST_P(SkippedTickTest, MakesNoLibraryCallAndWritesNothing)
{
    console.SetUseEvents(GetParam().useEvents);

    console.PollStep(GetParam().timerId);

    EXPECT_EQ(console.Appends(), Texts{});
    EXPECT_EQ(JournalFunctions(), Texts{});
}

// Each case breaks just one of the two conditions: a wrong timer with the box unchecked, or the
// right timer with the box checked.
INSTANTIATE_TEST_SUITE_P(Ticks, SkippedTickTest,
                         ::testing::Values(SkippedTickCase{"ForeignTimer", POLL_TIMER_ID + 1, false},
                                           SkippedTickCase{"TimerZero", 0, false},
                                           SkippedTickCase{"BoxChecked", POLL_TIMER_ID, true}),
                         RowName());

using WithdrawnDialogTest = ConsoleTest;

// The console itself is still alive and would write if it were reached, so an unchanged count
// shows that the pointer stopped the calls. The count is taken after the swipe, whose own report
// is already in the pane.
TEST_F(WithdrawnDialogTest, NotificationsFindNoDialogAndCallNothing)
{
    Swipe(SampleRecord(), SAMPLE_ITEMS);
    const size_t before = console.Appends().size();
    TolvexSimJournalClear();

    g_fakeMainDialog.Withdraw(&console);
    NotifyFakeDialogOfCardData(TOLVEX_CARD_DATA_READY);
    NotifyFakeDialogOfDevice(TOLVEX_DEVICE_CONNECTED);

    EXPECT_EQ(g_fakeMainDialog.Get(), nullptr);
    EXPECT_EQ(console.Appends().size(), before);
    EXPECT_EQ(JournalFunctions(), Texts{});
}

// The inner dialog replaces the fixture's console as the main one when it is built. Its
// destruction clears the pointer and does not hand it back, so the notification reaches neither
// dialog and the console's pane stays empty.
TEST_F(WithdrawnDialogTest, DestroyedDialogIsNoLongerReached)
{
    {
        FakeDialog shortLived;
        ASSERT_EQ(g_fakeMainDialog.Get(), &shortLived);
    }

    EXPECT_EQ(g_fakeMainDialog.Get(), nullptr);
    NotifyFakeDialogOfDevice(TOLVEX_DEVICE_CONNECTED);
    EXPECT_EQ(console.Appends(), Texts{});
}

} // namespace

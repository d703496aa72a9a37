// Notifications: on the caller's thread or the simulator's own, calls back into the library from
// inside them, and the lock a careless library holds while it notifies.
#include "SimTestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

// Runs scenarios under combinations of two settings, the thread that delivers notifications and
// whether the library's lock is held meanwhile, and compares what the recorder collected with what
// was caused. The usual path is to reset, choose the mode, register the recorder's functions,
// cause changes, flush, and then read the recorder. The flush matters whenever the simulator's own
// thread delivers, because the causing call may return before its notification has run. The
// remaining tests fix one mode and cover waiting on the lock, storms, autopilot and reset.
struct Mode
{
    const char *name;
    const char *notify;
    const char *holdLock;
};

const Mode kModes[] = {
    {"caller", "notify caller", "hold-lock off"},
    {"caller holding the lock", "notify caller", "hold-lock on"},
    {"own thread", "notify thread", "hold-lock off"},
    {"own thread holding the lock", "notify thread", "hold-lock on"},
};

// Returns void because ASSERT_EQ leaves the function it stands in with a plain return.
void Enter(const Mode &mode)
{
    ASSERT_EQ(Control(mode.notify).status, 0);
    ASSERT_EQ(Control(mode.holdLock).status, 0);
}

// Each mode starts from power-on with the recorder's functions registered.
class Notifications : public SimTest
{
protected:
    // The order matters. The reset comes before the mode, so it cannot undo the settings, and the
    // recorder is emptied before it is registered, so nothing from an earlier mode is counted.
    // Control calls are not journaled, so the two registrations become journal entries 0 and 1.
    void StartIn(const Mode &mode)
    {
        TolvexSimReset();
        recorder.Clear();
        Enter(mode);
        recorder.Register();
    }
};

// Built as a std::string so that the characters are compared; == on two const char pointers would
// compare addresses.
bool OnOwnThread(const Mode &mode)
{
    return std::string(mode.notify) == "notify thread";
}

// Keeps order and repeats, so two swipes in a row show as 1, 1 and not as a single state.
std::vector<int32_t> States(const std::vector<Notified> &seen)
{
    std::vector<int32_t> states;
    for (const Notified &n : seen)
        states.push_back(n.state);
    return states;
}

// One way to bring about changes, with the states expected afterwards. Device and card data have
// separate lists, so the order between the two kinds is not checked.
struct Cause
{
    const char *name;
    std::function<void()> act;
    std::vector<int32_t> device;
    std::vector<int32_t> cardData;
};

TEST_F(Notifications, EachChangeIsNotifiedOnceInOrderOnTheChosenThread)
{
    // Opening twice notifies once, because the second open changes nothing, yet a second swipe
    // notifies again although the state is already 1: new card data counts as a change. Clearing
    // with nothing loaded stays silent.
    const Cause causes[] = {
        {"open", [] { TolvexOpenDevice(""); }, {1}, {}},
        {"open twice",
         [] {
             TolvexOpenDevice("");
             TolvexOpenDevice("");
         },
         {1},
         {}},
        {"open then close",
         [] {
             TolvexOpenDevice("");
             TolvexCloseDevice();
         },
         {1, 0},
         {}},
        {"connect through the command channel", [] { SendCommand("sim connect"); }, {1}, {}},
        {"every device state",
         [] {
             for (int s : {1, 0, 2, 1, 0})
                 TolvexSimSetDeviceState(s);
         },
         {1, 0, 2, 1, 0},
         {}},
        {"swipe then clear",
         [] {
             TolvexSimSwipeSample(1);
             TolvexClearBuffer();
         },
         {},
         {1, 0}},
        {"two swipes",
         [] {
             TolvexSimSwipeSample(1);
             TolvexSimSwipeSample(2);
         },
         {},
         {1, 1}},
        {"card error", [] { Control("card-error"); }, {}, {2}},
        {"clear with nothing loaded", [] { TolvexClearBuffer(); }, {}, {}},
    };
    for (const Mode &mode : kModes) {
        for (const Cause &cause : causes) {
            SCOPED_TRACE(std::string(mode.name) + ": " + cause.name);
            StartIn(mode);

            cause.act();
            // In the caller modes there is deliberately no flush: the notifications must already
            // have run when the causing call returns, and a flush could hide a late one.
            if (OnOwnThread(mode))
                TolvexSimFlush();
            const std::vector<Notified> device = recorder.Device();
            const std::vector<Notified> cardData = recorder.CardData();
            EXPECT_EQ(States(device), cause.device);
            EXPECT_EQ(States(cardData), cause.cardData);
            std::vector<Notified> all = device;
            all.insert(all.end(), cardData.begin(), cardData.end());
            for (const Notified &n : all) {
                if (OnOwnThread(mode))
                    EXPECT_NE(n.thread, testThread);
                else
                    EXPECT_EQ(n.thread, testThread) << "not inside the causing call";
            }
        }
    }
}

TEST_F(Notifications, CallsFromInsideANotificationWorkInEveryMode)
{
    for (const Mode &mode : kModes) {
        SCOPED_TRACE(mode.name);
        StartIn(mode);
        std::string pan;
        std::string text;
        uint64_t notificationThread = 0;
        // The clear at the end causes a further notification with state 0. The early return keeps
        // that one from reading a record that is gone and from clearing again.
        recorder.OnCardData([&](CardDataState state) {
            if (state != TOLVEX_CARD_DATA_READY)
                return;
            notificationThread = TolvexSimCurrentThread();
            pan = TolvexFieldText(ReadRecord().PAN);
            text = ReadCardText("|");
            EXPECT_EQ(TolvexClearBuffer(), 0);
        });

        ASSERT_EQ(TolvexSimSwipeSample(1), 0);
        TolvexSimFlush();

        EXPECT_EQ(pan, "411111******1111");
        EXPECT_NE(text.find("|%B411111******1111^TEST/CARD ONE^3012"), std::string::npos) << text;
        // On the caller's thread the clear's notification runs nested inside the swipe's, so it
        // is recorded first; the simulator's own thread delivers them one after the other.
        const std::vector<int32_t> expectedStates =
            OnOwnThread(mode) ? std::vector<int32_t>{1, 0} : std::vector<int32_t>{0, 1};
        EXPECT_EQ(States(recorder.CardData()), expectedStates);
        const std::vector<std::string> journal = JournalTexts();
        const std::vector<std::string> expected = {
            "TolvexDeviceStateChangedNotify(fn)", "TolvexCardDataStateChangedNotify(fn)", "TolvexGetCardData",
            "TolvexGetCardDataStr(\"|\")", "TolvexClearBuffer"};
        EXPECT_EQ(journal, expected);
        // Starts at 2 because entries 0 and 1 are the registrations made by the test thread. The
        // three calls after them came from inside the notification.
        for (int32_t i = 2; i < TolvexSimJournalCount(); ++i)
            EXPECT_EQ(TolvexSimJournalThread(i), notificationThread);
        // Comparing two truth values checks both directions: a different thread in the own-thread
        // modes, the same thread in the caller modes.
        EXPECT_EQ(notificationThread != testThread, OnOwnThread(mode));
    }
}

TEST_F(Notifications, WhileANotificationHoldsTheLockOtherThreadsWaitAndItsOwnCallsWork)
{
    ASSERT_EQ(Control("notify thread").status, 0);
    ASSERT_EQ(Control("hold-lock on").status, 0);
    recorder.Register();
    std::atomic<bool> inNotification{false};
    std::atomic<bool> otherCallReturned{false};
    bool sawOtherThreadWaiting = false;
    int32_t productIdInside = 0;
    std::vector<std::string> journalInside;
    recorder.OnCardData([&](CardDataState) {
        inNotification = true;
        // Ends as soon as another thread waits for the lock, or as soon as the other call gets
        // through. The second condition keeps the test from spinning for ever if the lock is not
        // held.
        while (TolvexSimLockWaiters() == 0 && !otherCallReturned)
            std::this_thread::yield();
        // Still false at this point means that the other call is blocked; had it slipped past the
        // lock, the flag would be set and the test would fail below.
        sawOtherThreadWaiting = !otherCallReturned;
        EXPECT_EQ(TolvexGetPID(&productIdInside), 0);
        // Taken while the other thread is waiting. Its call must not be listed yet, which shows
        // that a call is journaled once it has the lock and not when it arrives.
        journalInside = JournalTexts();
    });

    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    // Without this wait the call below could run before the notification has started, and would
    // then find the lock free.
    while (!inNotification)
        std::this_thread::yield();
    DeviceState device = -1;
    EXPECT_EQ(TolvexGetDeviceState(&device), 0);
    otherCallReturned = true;
    // Lets the notification finish before the plain variables it writes are read on this thread.
    TolvexSimFlush();

    EXPECT_TRUE(sawOtherThreadWaiting);
    EXPECT_EQ(productIdInside, 0x2A11);
    EXPECT_EQ(std::count(journalInside.begin(), journalInside.end(), "TolvexGetDeviceState"), 0);
    const std::vector<std::string> journal = JournalTexts();
    // Two registrations, then the call made inside the notification, then the one that had to wait
    // for it.
    ASSERT_EQ(journal.size(), 4u);
    EXPECT_EQ(journal[2], "TolvexGetPID");
    EXPECT_NE(TolvexSimJournalThread(2), testThread);
    EXPECT_EQ(journal[3], "TolvexGetDeviceState");
    EXPECT_EQ(TolvexSimJournalThread(3), testThread);
}

TEST_F(Notifications, WithoutHoldLockOtherThreadsGetThroughDuringANotification)
{
    ASSERT_EQ(Control("notify thread").status, 0);
    recorder.Register();
    std::mutex mutex;
    std::condition_variable changed;
    bool inNotification = false;
    bool otherCallReturned = false;
    bool sawOtherCallReturn = false;
    // The wait gives up the mutex, so the test thread can set the flag while the notification is
    // still running. If the library held its lock, the call below would block until the 20 seconds
    // are over, and the result would be false instead of a test that hangs.
    recorder.OnCardData([&](CardDataState) {
        std::unique_lock<std::mutex> lock(mutex);
        inNotification = true;
        changed.notify_all();
        sawOtherCallReturn =
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return otherCallReturned; });
    });

    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return inNotification; });
    }
    CardDataState state = -1;
    EXPECT_EQ(TolvexGetCardDataState(&state), 0);
    {
        std::lock_guard<std::mutex> guard(mutex);
        otherCallReturned = true;
        changed.notify_all();
    }
    TolvexSimFlush();
    EXPECT_TRUE(sawOtherCallReturn);
}

TEST_F(Notifications, FlushAndResetFromInsideANotificationReturn)
{
    for (const Mode &mode : kModes) {
        SCOPED_TRACE(mode.name);
        StartIn(mode);
        std::vector<std::string> replies;
        // A flush waits for pending notifications, and this one is pending itself, so a plain wait
        // would never end. All the routes are tried: the direct call, the command channel, the
        // control call, and a reset.
        recorder.OnCardData([&](CardDataState) {
            replies.push_back(std::to_string(TolvexSimFlush()));
            replies.push_back(SendCommand("sim flush").reply);
            replies.push_back(Control("flush").reply);
            replies.push_back(std::to_string(TolvexSimReset()));
        });
        ASSERT_EQ(TolvexSimSwipeSample(1), 0);
        TolvexSimFlush();
        EXPECT_EQ(replies, (std::vector<std::string>{"0", "OK", "OK", "0"}));
        // The "sim flush" sent through the reader had left an entry, so a count of 0 shows that
        // the reset emptied the journal.
        EXPECT_EQ(TolvexSimJournalCount(), 0) << "the reset inside did its work";
    }
}

TEST_F(Notifications, StormNotifiesEveryChangeFromTheSimulatorsThread)
{
    for (const Mode &mode : kModes) {
        SCOPED_TRACE(mode.name);
        StartIn(mode);
        // Atomic because a storm notifies from the simulator's thread even in the caller modes,
        // while the test thread reads the count.
        std::atomic<int> readsInside{0};
        recorder.OnCardData([&](CardDataState) {
            CardDataState state = -1;
            if (TolvexGetCardDataState(&state) == 0 && state == TOLVEX_CARD_DATA_READY)
                ++readsInside;
        });

        // Five device changes and four swipes. From disconnected, the device alternates 1, 0, 1,
        // 0, 1; the card data stays ready throughout, so the read inside each of the four
        // notifications finds it so.
        ASSERT_EQ(Control("storm 5 4").reply, "OK");
        TolvexSimFlush();

        EXPECT_EQ(States(recorder.Device()), (std::vector<int32_t>{1, 0, 1, 0, 1}));
        EXPECT_EQ(States(recorder.CardData()), (std::vector<int32_t>{1, 1, 1, 1}));
        EXPECT_EQ(readsInside, 4);
        for (const Notified &n : recorder.Device())
            EXPECT_NE(n.thread, testThread);
    }
}

TEST_F(Notifications, ResetStopsStormAndAutopilotAndCanBeRepeated)
{
    ASSERT_EQ(Control("notify thread").status, 0);
    recorder.Register();
    ASSERT_EQ(TolvexOpenDevice(""), 0);
    ASSERT_EQ(Control("autopilot 1").status, 0);
    ASSERT_EQ(Control("storm 1000000 1000000").status, 0);
    // Makes sure deliveries are under way before the resets, which would otherwise have nothing to
    // stop.
    ASSERT_TRUE(recorder.WaitForCardData(3));

    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(TolvexSimReset(), 0);
    recorder.Clear();
    recorder.Register();
    // A single change after the resets: any step left over from the storm or the autopilot would
    // show up beside this one 2, or as card data.
    TolvexSimSetDeviceState(TOLVEX_DEVICE_ERROR);
    TolvexSimFlush();

    EXPECT_EQ(States(recorder.Device()), (std::vector<int32_t>{2}));
    EXPECT_TRUE(recorder.CardData().empty());
    CardDataState cardData = -1;
    TolvexGetCardDataState(&cardData);
    EXPECT_EQ(cardData, TOLVEX_CARD_DATA_NOT_READY);
}

TEST_F(Notifications, AutopilotSwipesTheSampleCardsInTurnWhileOpen)
{
    recorder.Register();
    std::vector<std::string> pans;
    recorder.OnCardData(
        [&](CardDataState) { pans.push_back(std::string(TolvexFieldText(ReadRecord().PAN))); });
    ASSERT_EQ(TolvexOpenDevice(""), 0);
    ASSERT_EQ(Control("autopilot 1").status, 0);

    ASSERT_TRUE(recorder.WaitForCardData(6));
    // Autopilot is switched off and the queue flushed before pans is read, since the callback
    // appends to it on the simulator's thread.
    ASSERT_EQ(Control("autopilot off").status, 0);
    TolvexSimFlush();

    // More than six swipes may have arrived by the time autopilot stops, so only the first six are
    // compared. The sixth repeats the first because there are five sample cards.
    const std::vector<std::string> firstSix(pans.begin(), pans.begin() + 6);
    EXPECT_EQ(firstSix,
              (std::vector<std::string>{"411111******1111", "555555******4444", "378282*****0005",
                                        "401288******1881", "601111******1117", "411111******1111"}));
    EXPECT_NE(recorder.CardData()[0].thread, testThread);
}

// Storms keep adding up; a flush then waits for all of it, and a reset must end that wait.
TEST_F(Notifications, StormsOfAnySizeAddUpExactlyAndResetEndsAWaitingFlush)
{
    // 2200 storms of two million steps make 4,400,000,000, more than the 4,294,967,296 values of
    // 32 bits. A 32-bit total would wrap round to about 105 million and let the flush end far too
    // early.
    for (int i = 0; i < 2200; ++i)
        ASSERT_EQ(Control("storm 1000000 1000000").status, 0);
    // Detached, so that a flush that never ends fails this test instead of hanging it.
    auto flushed = std::make_shared<std::promise<void>>();
    std::future<void> done = flushed->get_future();
    // The thread holds its own share of the promise, which therefore stays alive even if the test
    // gives up and returns first.
    std::thread([flushed] {
        TolvexSimFlush();
        flushed->set_value();
    }).detach();
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "4.4 billion storm steps cannot be over yet";
    TolvexSimReset();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(TolvexSimFlush(), 0);
}

} // namespace

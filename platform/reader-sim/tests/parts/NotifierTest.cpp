// The notifier: where raised changes go in each mode, and whether the lock is held while the
// registered function runs.
#include "Notifier.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tolvexsim::FairRecursiveMutex;
using tolvexsim::Notification;
using tolvexsim::Notifier;
using tolvexsim::SimLock;
using tolvexsim::StateChange;
using Subject = tolvexsim::StateChange::Subject;

// The registered functions are plain function pointers and carry no context, so they reach the
// test through globals. This one points into the running test's fixture and is set anew by SetUp.
FairRecursiveMutex *g_mutex = nullptr;
struct Call
{
    int32_t state;
    bool lockHeld;
    bool inside;
};
std::vector<Call> g_deviceCalls;
std::vector<Call> g_cardDataCalls;

void TOLVEX_CALL OnDevice(DeviceState state)
{
    // The lock and the inside flag are sampled during the call itself, because both can differ
    // again once Deliver has returned.
    g_deviceCalls.push_back({state, g_mutex->HeldByThisThread(), Notifier::InsideNotification()});
}

void TOLVEX_CALL OnCardData(CardDataState state)
{
    g_cardDataCalls.push_back({state, g_mutex->HeldByThisThread(), Notifier::InsideNotification()});
}

class NotifierTest : public ::testing::Test
{
protected:
    // The call lists outlive each fixture, so they are emptied here; otherwise the counts would
    // include calls from an earlier test.
    void SetUp() override
    {
        g_mutex = &mutex;
        g_deviceCalls.clear();
        g_cardDataCalls.clear();
        notifier.RegisterDevice(OnDevice);
        notifier.RegisterCardData(OnCardData);
    }

    FairRecursiveMutex mutex;
    Notifier notifier;
    const std::vector<StateChange> changes = {{Subject::Device, 1}, {Subject::CardData, 2}};
};

TEST_F(NotifierTest, OnTheCallerChangesComeBackAndOnTheThreadTheyQueueInOrder)
{
    // In the starting mode Raise hands both changes back for the caller to deliver and queues
    // nothing.
    EXPECT_EQ(notifier.Raise(changes, false).size(), 2u);
    EXPECT_FALSE(notifier.TakeQueued().has_value());

    ASSERT_TRUE(notifier.SetMode(TOLVEX_SIM_NOTIFY_ON_OWN_THREAD));
    // On its own thread the result is empty and both changes are queued, each with the hold-lock
    // wish given here.
    EXPECT_TRUE(notifier.Raise(changes, true).empty());
    const std::optional<Notification> first = notifier.TakeQueued();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->change.subject, Subject::Device);
    EXPECT_TRUE(first->holdLock);
    // Two were queued and one was taken, so one is left to drop.
    EXPECT_EQ(notifier.DropQueued(), 1u);
    EXPECT_FALSE(notifier.TakeQueued().has_value());

    // An unknown mode is refused and the one set before stays in force.
    EXPECT_FALSE(notifier.SetMode(2));
    EXPECT_EQ(notifier.Mode(), TOLVEX_SIM_NOTIFY_ON_OWN_THREAD);
}

TEST_F(NotifierTest, DeliversWithoutTheLockUnlessHoldLockOrTheNotificationSaysSo)
{
    const struct
    {
        bool holdLockSetting;
        bool holdThisOne;
        // The expected value is the setting or the single notification's wish: either one alone is
        // enough to keep the lock held.
        bool lockHeld;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
    for (const auto &c : cases) {
        g_deviceCalls.clear();
        notifier.SetHoldLock(c.holdLockSetting);
        SimLock lock(mutex);
        // Deliver is entered with the lock held and returns with it held, even when it was let go
        // around the registered function.
        notifier.Deliver(lock, {{Subject::Device, 1}, c.holdThisOne});
        EXPECT_TRUE(lock.owns_lock());
        EXPECT_TRUE(mutex.HeldByThisThread()) << "returns with the lock held";
        ASSERT_EQ(g_deviceCalls.size(), 1u);
        EXPECT_EQ(g_deviceCalls[0].lockHeld, c.lockHeld);
        EXPECT_TRUE(g_deviceCalls[0].inside);
    }
    // The inside flag ends with the delivery and does not stay set on this thread.
    EXPECT_FALSE(Notifier::InsideNotification());
}

TEST_F(NotifierTest, ResetDropsRegistrationsQueueAndModes)
{
    // The mode is set first so that Raise really queues something; on the caller there would be
    // nothing for Reset to drop.
    notifier.SetMode(TOLVEX_SIM_NOTIFY_ON_OWN_THREAD);
    notifier.Raise(changes, false);
    notifier.Reset();
    EXPECT_EQ(notifier.Mode(), TOLVEX_SIM_NOTIFY_ON_CALLER);
    EXPECT_FALSE(notifier.TakeQueued().has_value());
    SimLock lock(mutex);
    // With its registration gone, a delivery has no function to call and passes without effect.
    notifier.Deliver(lock, {{Subject::CardData, 1}, false});
    EXPECT_TRUE(g_cardDataCalls.empty());
}

} // namespace

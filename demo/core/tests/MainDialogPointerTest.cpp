// The pointer to the one main dialog: calls reach the dialog set last, none reach a withdrawn
// one, and withdrawing waits for a call still using it.
#include "MainDialogPointer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto WAIT_BOUND = 10s;

struct Dialog
{
    std::vector<std::string> received;
};

// Appends `text` to whichever dialog the pointer leads to, as AppendLog and the notification
// functions do.
void Deliver(MainDialogPointer<Dialog> &pointer, const std::string &text)
{
    pointer.WithDialog([&text](Dialog &dialog) { dialog.received.push_back(text); });
}

TEST(MainDialogPointerTest, CallsReachTheDialogSetLast)
{
    MainDialogPointer<Dialog> pointer;
    Dialog first;
    Dialog second;
    pointer.Set(&first);
    pointer.Set(&second);

    Deliver(pointer, "Device State=CONNECTED\r\n");

    EXPECT_EQ(second.received, std::vector<std::string>{"Device State=CONNECTED\r\n"});
    EXPECT_TRUE(first.received.empty());
}

struct WithdrawCase
{
    const char *name;
    bool withdrawTheMainOne; // or another dialog, which leaves the pointer as it is
    bool reached;
};

class MainDialogWithdrawTest : public ::testing::TestWithParam<WithdrawCase>
{
};

TEST_P(MainDialogWithdrawTest, OnlyTheMainDialogsWithdrawalClearsThePointer)
{
    MainDialogPointer<Dialog> pointer;
    Dialog main;
    Dialog other;
    pointer.Set(&main);

    pointer.Withdraw(GetParam().withdrawTheMainOne ? &main : &other);
    Deliver(pointer, "Device State=CONNECTED\r\n");

    EXPECT_EQ(pointer.Get(), GetParam().reached ? &main : nullptr);
    EXPECT_EQ(main.received.size(), GetParam().reached ? 1u : 0u);
    EXPECT_TRUE(other.received.empty());
}

INSTANTIATE_TEST_SUITE_P(Dialogs, MainDialogWithdrawTest,
                         ::testing::Values(WithdrawCase{"MainOne", true, false},
                                           WithdrawCase{"AnotherOne", false, true}),
                         [](const ::testing::TestParamInfo<WithdrawCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(MainDialogPointerTest, WithdrawWaitsForTheCallInFlight)
{
    MainDialogPointer<Dialog> pointer;
    Dialog dialog;
    pointer.Set(&dialog);
    std::promise<void> entered;
    std::promise<void> release;
    std::thread notifier([&] {
        pointer.WithDialog([&](Dialog &reached) {
            entered.set_value();
            release.get_future().wait();
            reached.received.push_back("Device State=CONNECTED\r\n");
        });
    });
    ASSERT_EQ(entered.get_future().wait_for(WAIT_BOUND), std::future_status::ready);

    std::atomic<bool> withdrawn{false};
    std::thread withdrawer([&] {
        pointer.Withdraw(&dialog);
        withdrawn = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + WAIT_BOUND;
    while (pointer.Get() != nullptr && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    std::this_thread::sleep_for(50ms);
    // The pointer is cleared, yet the call still runs: the withdrawal has not returned.
    EXPECT_EQ(pointer.Get(), nullptr);
    EXPECT_FALSE(withdrawn);

    release.set_value();
    withdrawer.join();
    notifier.join();
    EXPECT_TRUE(withdrawn);
    EXPECT_EQ(dialog.received, std::vector<std::string>{"Device State=CONNECTED\r\n"});
}

TEST(MainDialogPointerTest, CallThatThrowsEndsQuietlyAndNoLongerCounts)
{
    // Shared with the withdrawing thread, which a failure leaves waiting after the test.
    const auto pointer = std::make_shared<MainDialogPointer<Dialog>>();
    const auto dialog = std::make_shared<Dialog>();
    pointer->Set(dialog.get());

    pointer->WithDialog([](Dialog &) { throw std::bad_alloc(); });

    // Were the failed call still counted, the withdrawal would wait for ever.
    auto withdrawn = std::make_shared<std::promise<void>>();
    std::future<void> done = withdrawn->get_future();
    std::thread([pointer, dialog, withdrawn] {
        pointer->Withdraw(dialog.get());
        withdrawn->set_value();
    }).detach();
    EXPECT_EQ(done.wait_for(WAIT_BOUND), std::future_status::ready);
}

} // namespace

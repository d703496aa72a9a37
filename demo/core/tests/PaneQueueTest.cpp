// The pane queue: appends from other threads reach the owner's pane whole, in order, batched
// behind one wake-up each, without ever waiting for the owner; the owner's own appends are
// written at once, after what was queued before them.
#include "PaneQueue.h"
#include "RecordingPane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Writes = std::vector<std::string>;
using namespace std::chrono_literals;

// No test waits longer than this for anything; a queue that hangs fails instead.
constexpr auto WAIT_BOUND = 10s;

// The message the dialog posts itself, with the owner's message loop waiting for it.
class PostedWakeUp : public PaneWakeUp
{
public:
    void Wake() override
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            ++m_posted;
            ++m_total;
        }
        m_postedChanged.notify_one();
    }

    // Waits up to `bound` for a posted wake-up and takes it; false if none came.
    bool Take(std::chrono::milliseconds bound)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_postedChanged.wait_for(lock, bound, [this] { return m_posted > 0; }))
            return false;
        --m_posted;
        return true;
    }

    int Total()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_total;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_postedChanged;
    int m_posted = 0;
    int m_total = 0;
};

// One message of a writer: its name, its number, then a filler as long as the number makes it
// (up to a few kilobytes), so that a message cut or split by another shows.
std::string Message(const std::string &writer, int number)
{
    return writer + ":" + std::to_string(number) + ":" +
           std::string(static_cast<std::size_t>(number % 7) * 500, writer[0]) + "\n";
}

// Splits the pane into its messages and checks each is whole and that every writer's come in
// the order it wrote them, all of them. Returns how many messages each writer had.
std::map<std::string, int> CheckWholeAndInOrder(const std::string &pane)
{
    std::map<std::string, int> next;
    std::size_t at = 0;
    while (at < pane.size()) {
        const std::size_t end = pane.find('\n', at);
        const std::size_t nameEnd = pane.find(':', at);
        if (end == std::string::npos || nameEnd == std::string::npos || nameEnd > end) {
            ADD_FAILURE() << "torn message at byte " << at;
            break;
        }
        const std::string writer = pane.substr(at, nameEnd - at);
        const int expected = next[writer]++;
        const std::string message = Message(writer, expected);
        if (pane.compare(at, message.size(), message) != 0) {
            ADD_FAILURE() << "at byte " << at << " expected message " << expected << " of " << writer;
            break;
        }
        at += message.size();
    }
    return next;
}

struct TrafficCase
{
    const char *name;
    int writers;
    int messagesEach;
    // Whether the owner's thread appends messages of its own between deliveries.
    bool ownerWrites;
};

class PaneQueueTrafficTest : public ::testing::TestWithParam<TrafficCase>
{
};

TEST_P(PaneQueueTrafficTest, EveryAppendArrivesWholeAndInOrder)
{
    RecordingPane pane;
    PostedWakeUp wakeUp;
    PaneQueue queue(pane, wakeUp);
    const TrafficCase traffic = GetParam();

    std::atomic<int> writersDone{0};
    std::vector<std::thread> writers;
    for (int index = 0; index < traffic.writers; ++index) {
        writers.emplace_back([&, name = std::string(1, static_cast<char>('a' + index))] {
            for (int number = 0; number < traffic.messagesEach; ++number)
                queue.Append(Message(name, number));
            ++writersDone;
        });
    }
    // This thread is the owner's message loop.
    int ownerMessages = 0;
    const auto deadline = std::chrono::steady_clock::now() + WAIT_BOUND;
    while (writersDone < traffic.writers && std::chrono::steady_clock::now() < deadline) {
        if (wakeUp.Take(10ms))
            queue.Deliver();
        if (traffic.ownerWrites)
            queue.Append(Message("O", ownerMessages++));
    }
    for (std::thread &writer : writers)
        writer.join();
    queue.Deliver();

    std::string whole;
    const Writes writes = pane.TakeWrites();
    for (const std::string &write : writes)
        whole += write;
    const std::map<std::string, int> counted = CheckWholeAndInOrder(whole);
    for (int index = 0; index < traffic.writers; ++index)
        EXPECT_EQ(counted.at(std::string(1, static_cast<char>('a' + index))), traffic.messagesEach);
    if (traffic.ownerWrites) {
        EXPECT_EQ(counted.at("O"), ownerMessages);
    }
    // Every write is either the owner's own append or one batch that a wake-up took.
    EXPECT_LE(writes.size(), static_cast<std::size_t>(wakeUp.Total() + ownerMessages + 1));
}

INSTANTIATE_TEST_SUITE_P(Traffic, PaneQueueTrafficTest,
                         ::testing::Values(TrafficCase{"OneWriter", 1, 2000, false},
                                           TrafficCase{"EightWriters", 8, 300, false},
                                           TrafficCase{"FourWritersAndTheOwner", 4, 500, true}),
                         [](const ::testing::TestParamInfo<TrafficCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(PaneQueueTest, AppendsWhileTheOwnerIsBusyFinishAndWaitForOneWakeUp)
{
    RecordingPane pane;
    PostedWakeUp wakeUp;
    PaneQueue queue(pane, wakeUp);
    constexpr int WRITERS = 4;
    constexpr int MESSAGES_EACH = 100;

    // The owner answers nothing meanwhile: were an append to wait for it, the writers would
    // never finish.
    std::atomic<int> appended{0};
    std::vector<std::thread> writers;
    for (int index = 0; index < WRITERS; ++index) {
        writers.emplace_back([&, name = std::string(1, static_cast<char>('a' + index))] {
            for (int number = 0; number < MESSAGES_EACH; ++number) {
                queue.Append(Message(name, number));
                ++appended;
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + WAIT_BOUND;
    while (appended < WRITERS * MESSAGES_EACH && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(appended, WRITERS * MESSAGES_EACH);
    EXPECT_EQ(pane.TakeWrites(), Writes{});
    // Whatever blocked is released before joining, so that a failure cannot hang the test.
    queue.Deliver();
    for (std::thread &writer : writers)
        writer.join();

    EXPECT_EQ(wakeUp.Total(), 1);
    const Writes writes = pane.TakeWrites();
    ASSERT_EQ(writes.size(), 1u);
    const std::map<std::string, int> counted = CheckWholeAndInOrder(writes[0]);
    EXPECT_EQ(counted, (std::map<std::string, int>{{"a", 100}, {"b", 100}, {"c", 100}, {"d", 100}}));
    queue.Deliver();
    EXPECT_EQ(pane.TakeWrites(), Writes{});
}

TEST(PaneQueueTest, BatchWrittenInOneWriteInTheOrderAppended)
{
    RecordingPane pane;
    PostedWakeUp wakeUp;
    PaneQueue queue(pane, wakeUp);
    std::thread([&] {
        queue.Append("Device State=CONNECTED\r\n");
        queue.Append("");
        queue.Append("Card Data State=NOT READY\r\n");
    }).join();

    ASSERT_TRUE(wakeUp.Take(0ms));
    queue.Deliver();

    EXPECT_EQ(pane.TakeWrites(), Writes{"Device State=CONNECTED\r\nCard Data State=NOT READY\r\n"});
    EXPECT_EQ(wakeUp.Total(), 1);
}

TEST(PaneQueueTest, AppendAfterADeliveryWakesAgain)
{
    RecordingPane pane;
    PostedWakeUp wakeUp;
    PaneQueue queue(pane, wakeUp);

    std::thread([&] { queue.Append("one"); }).join();
    queue.Deliver();
    std::thread([&] { queue.Append("two"); }).join();
    queue.Deliver();

    EXPECT_EQ(pane.TakeWrites(), (Writes{"one", "two"}));
    EXPECT_EQ(wakeUp.Total(), 2);
}

struct OwnerAppendCase
{
    const char *name;
    const char *queuedBefore; // appended on another thread first, or null
    const char *text;
    Writes writes;
};

class PaneQueueOwnerTest : public ::testing::TestWithParam<OwnerAppendCase>
{
};

TEST_P(PaneQueueOwnerTest, OwnerAppendIsWrittenAtOnceAfterWhatWaited)
{
    RecordingPane pane;
    PostedWakeUp wakeUp;
    PaneQueue queue(pane, wakeUp);
    if (const char *queued = GetParam().queuedBefore)
        std::thread([&] { queue.Append(queued); }).join();

    queue.Append(GetParam().text);
    // The wake-up that the queued text asked for then finds nothing left.
    queue.Deliver();

    EXPECT_EQ(pane.TakeWrites(), GetParam().writes);
}

INSTANTIATE_TEST_SUITE_P(
    Appends, PaneQueueOwnerTest,
    ::testing::Values(
        OwnerAppendCase{"Plain", nullptr, "Device Open Successfully", {"Device Open Successfully"}},
        // The pane is written back unchanged, as an empty append does.
        OwnerAppendCase{"Empty", nullptr, "", {""}},
        OwnerAppendCase{"AfterQueuedText",
                        "Device State=CONNECTED\r\n",
                        "Device Open Successfully",
                        {"Device State=CONNECTED\r\nDevice Open Successfully"}}),
    [](const ::testing::TestParamInfo<OwnerAppendCase> &info) { return std::string(info.param.name); });

} // namespace

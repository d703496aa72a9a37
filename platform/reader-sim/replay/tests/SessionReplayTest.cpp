// The replay on its own: small recorded sessions served in strict and follow mode, the recorded
// order kept across threads and notifications, and departures said at once.
#include "SessionReplay.h"

#include "TolvexSim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvexsim::replay {
namespace {

using tolvexrec::CallEvent;
using tolvexrec::NotificationEvent;
using tolvexrec::NotificationKind;
using tolvexrec::ReaderFunction;
using tolvexrec::SessionEvent;

CallEvent Call(int64_t seq, int64_t thread, ReaderFunction function, int64_t returnedBefore,
               int32_t status = 0)
{
    CallEvent call;
    call.seq = seq;
    call.startMicros = seq * 10;
    call.durationMicros = 1;
    call.thread = thread;
    call.function = function;
    call.status = status;
    call.returnedBeforeSeq = returnedBefore;
    return call;
}

CallEvent Registration(int64_t seq, ReaderFunction function)
{
    CallEvent call = Call(seq, 1, function, seq + 1);
    call.callbackSet = true;
    return call;
}

CallEvent Valued(CallEvent call, int32_t value)
{
    call.value = value;
    return call;
}

CallEvent Inside(CallEvent call, int64_t notification)
{
    call.insideNotification = notification;
    return call;
}

CallEvent Command(int64_t seq, const std::string &text, tolvexrec::TextKeeping keeping,
                  const std::string &key, const std::string &reply)
{
    CallEvent call = Call(seq, 1, ReaderFunction::SendCommand, seq + 1);
    call.command = tolvexrec::DescribeText(text, keeping, key);
    call.commandLength = static_cast<int32_t>(text.size());
    call.responseSize = 260;
    call.reply = tolvexrec::DescribeText(reply, tolvexrec::TextKeeping::Text, "");
    return call;
}

NotificationEvent Notify(int64_t seq, int64_t thread, NotificationKind kind, int32_t state)
{
    return {seq, seq * 10, thread, kind, state};
}

// What the program's notification functions and calls saw, in order, and the journal's lines.
struct Seen
{
    // Guards both lists, since the notification functions run on the test's thread during a call
    // and on the library's thread for later notifications.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::vector<std::string> notes;

    void Add(std::string event)
    {
        const std::lock_guard<std::mutex> guard(mutex);
        events.push_back(std::move(event));
        changed.notify_all();
    }

    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return events.size() >= count; });
    }

    std::vector<std::string> Events()
    {
        const std::lock_guard<std::mutex> guard(mutex);
        return events;
    }
};
Seen *g_seen = nullptr;
SessionReplay *g_replay = nullptr;

void TOLVEX_CALL OnDevice(DeviceState state)
{
    g_seen->Add("device " + std::to_string(state));
}

void TOLVEX_CALL OnCardData(CardDataState state)
{
    g_seen->Add("card-data " + std::to_string(state));
}

std::atomic<TolvexStatus> g_readStatus{-1};

// Reads the swipe it is told of, from inside the notification, as tills do.
void TOLVEX_CALL ReadWhenNotified(CardDataState state)
{
    g_seen->Add("card-data " + std::to_string(state));
    TolvexCardData record{};
    g_readStatus = g_replay->GetCardData(&record);
}

class ReplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_seen = &seen;
        problems = std::tmpfile();
    }
    void TearDown() override
    {
        replay.reset();
        std::fclose(problems);
    }

    SessionReplay &Start(std::vector<SessionEvent> events, ReplayOptions options, std::string key = "")
    {
        std::string error;
        replay = SessionReplay::FromEvents(
            std::move(events), options, std::move(key),
            [this](std::string note) {
                const std::lock_guard<std::mutex> guard(seen.mutex);
                seen.notes.push_back(std::move(note));
            },
            problems, error);
        EXPECT_EQ("", error);
        g_replay = replay.get();
        return *replay;
    }

    // What the replay said on stderr.
    std::string Said()
    {
        std::fflush(problems);
        std::rewind(problems);
        std::string text;
        char chunk[512];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, problems)) > 0)
            text.append(chunk, got);
        return text;
    }

    Seen seen;
    std::FILE *problems = nullptr;
    std::unique_ptr<SessionReplay> replay;
};

// Open (which notifies the device connected inside it), a state query, a swipe notified from the
// library's own thread, a command with its reply kept as text, close.
std::vector<SessionEvent> TillSession()
{
    return {Registration(1, ReaderFunction::DeviceStateChangedNotify),
            Registration(2, ReaderFunction::CardDataStateChangedNotify),
            Notify(4, 1, NotificationKind::DeviceState, 1),
            [] {
                CallEvent open = Call(3, 1, ReaderFunction::OpenDevice, 5);
                open.deviceName = "";
                return open;
            }(),
            Valued(Call(5, 1, ReaderFunction::GetDeviceState, 6), 1),
            Notify(6, 2, NotificationKind::CardDataState, 1),
            Valued(Call(7, 1, ReaderFunction::GetCardDataState, 8), 1),
            Command(8, "version", tolvexrec::TextKeeping::Text, "", "TolvexSim 1.0"),
            Call(9, 1, ReaderFunction::CloseDevice, 10)};
}

TEST_F(ReplayTest, StrictServesTheRecordingInOrder)
{
    SessionReplay &r = Start(TillSession(), {ReplayMode::Strict, 0, false});
    EXPECT_EQ(0, r.DeviceStateChangedNotify(OnDevice));
    EXPECT_EQ(0, r.CardDataStateChangedNotify(OnCardData));
    EXPECT_EQ(0, r.OpenDevice(""));
    // Raised inside the recorded open: delivered inside the replayed one.
    EXPECT_EQ(std::vector<std::string>{"device 1"}, seen.Events());
    DeviceState device = 0;
    EXPECT_EQ(0, r.GetDeviceState(&device));
    EXPECT_EQ(1, device);
    // Recorded before it: delivered before the card-data query returns.
    CardDataState cardData = 0;
    EXPECT_EQ(0, r.GetCardDataState(&cardData));
    EXPECT_EQ(1, cardData);
    EXPECT_EQ((std::vector<std::string>{"device 1", "card-data 1"}), seen.Events());
    char reply[260] = {};
    EXPECT_EQ(0, r.SendCommand("version", 7, reply, sizeof reply));
    EXPECT_STREQ("TolvexSim 1.0", reply);
    EXPECT_EQ(0, r.CloseDevice());
    EXPECT_TRUE(seen.notes.empty());
    EXPECT_EQ("", Said());
    EXPECT_EQ("OK replaying, strict, speed 0: 7 of 7 calls served, 1 of 1 notifications from the library's "
              "thread delivered, 1 inside calls",
              r.Status());
}

TEST_F(ReplayTest, ADepartureIsSaidOnStderrAndInTheJournalAtOnce)
{
    SessionReplay &r = Start(TillSession(), {ReplayMode::Strict, 0, false});
    r.DeviceStateChangedNotify(OnDevice);
    int32_t productId = 0;
    EXPECT_EQ(TOLVEX_SIM_STATUS_REPLAY_DEPARTED, r.GetPID(&productId));
    const std::string departure =
        "replay strict: departure: TolvexGetPID() came on recorded thread 1, where the "
        "recording has TolvexCardDataStateChangedNotify(fn) (seq 2) next there; it "
        "returns 4";
    EXPECT_EQ("TolvexSim: " + departure + "\n", Said());
    ASSERT_EQ(1u, seen.notes.size());
    EXPECT_EQ(departure, seen.notes[0]);
    // The recording goes on from where it was.
    EXPECT_EQ(0, r.CardDataStateChangedNotify(OnCardData));
    EXPECT_EQ(TOLVEX_SIM_STATUS_REPLAY_DEPARTED, r.OpenDevice("COM3"));
    EXPECT_NE(std::string::npos,
              Said().find("TolvexOpenDevice(\"COM3\") came on recorded thread 1, where the recording has "
                          "TolvexOpenDevice(\"\") (seq 3) next there"));
    EXPECT_EQ(0, r.OpenDevice(""));
    EXPECT_NE(std::string::npos, r.Status().find(", 2 departures (see stderr and the journal)"));
}

TEST_F(ReplayTest, StopOnDepartureEndsTheReplayAtTheFirstWithoutAWait)
{
    SessionReplay &r = Start(TillSession(), {ReplayMode::Strict, 0, true});
    r.DeviceStateChangedNotify(OnDevice);
    r.CardDataStateChangedNotify(OnCardData);
    EXPECT_EQ(TOLVEX_SIM_STATUS_REPLAY_DEPARTED, r.CloseDevice());
    // The call the recording has next, and every other, now says the replay has ended.
    EXPECT_EQ(TOLVEX_SIM_STATUS_REPLAY_ENDED, r.OpenDevice(""));
    DeviceState device = 7;
    EXPECT_EQ(TOLVEX_SIM_STATUS_REPLAY_ENDED, r.GetDeviceState(&device));
    EXPECT_EQ(7, device);
    EXPECT_TRUE(seen.Events().empty());
    EXPECT_NE(std::string::npos,
              Said().find("TolvexSim: replay ended at its first departure (stop-on-departure): "
                          "every reader function returns 6 from now on"));
    EXPECT_NE(std::string::npos, r.Status().find(", ended at its first departure"));
}

TEST_F(ReplayTest, FollowAnswersFromTheRecordedStateSkipsAheadAndCountsBoth)
{
    SessionReplay &r = Start(TillSession(), {ReplayMode::Follow, 0, false});
    r.DeviceStateChangedNotify(OnDevice);
    r.CardDataStateChangedNotify(OnCardData);
    EXPECT_EQ(0, r.OpenDevice(""));
    DeviceState device = 0;
    EXPECT_EQ(0, r.GetDeviceState(&device));
    // A poll more than the recording made: the state it had reached.
    device = 7;
    EXPECT_EQ(0, r.GetDeviceState(&device));
    EXPECT_EQ(1, device);
    // The program skips the card-data query: the command further on still answers.
    char reply[260] = {};
    EXPECT_EQ(0, r.SendCommand("version", 7, reply, sizeof reply));
    EXPECT_STREQ("TolvexSim 1.0", reply);
    // A command the recording never saw has no answer.
    EXPECT_EQ(TOLVEX_SIM_STATUS_REPLAY_DEPARTED, r.SendCommand("sim swipe 3", 11, reply, sizeof reply));
    EXPECT_EQ(0, r.CloseDevice());
    EXPECT_NE(
        std::string::npos,
        r.Status().find("follow, speed 0: 6 of 7 calls served, 1 of 1 notifications from the library's "
                        "thread delivered, 1 inside calls, 2 calls answered from the recording's state, 1 "
                        "recorded calls skipped"))
        << r.Status();
    EXPECT_NE(std::string::npos,
              Said().find("TolvexSim: replay follow: TolvexGetCardDataState() (seq 7) skipped"));
}

// The library's thread notifies a swipe; its function reads the card there, while the program's
// main thread has already gone on to its next call, which the recording has after that read.
std::vector<SessionEvent> SwipeReadInTheNotification()
{
    return {Registration(1, ReaderFunction::CardDataStateChangedNotify),
            [] {
                CallEvent open = Call(2, 1, ReaderFunction::OpenDevice, 3);
                open.deviceName = "";
                return open;
            }(),
            Notify(3, 2, NotificationKind::CardDataState, 1),
            Inside(Call(4, 2, ReaderFunction::GetCardData, 5, 1), 3),
            Valued(Call(5, 1, ReaderFunction::GetPID, 6), 7)};
}

TEST_F(ReplayTest, ACallWaitsForTheNotificationAndTheCallsRecordedBeforeIt)
{
    for (int run = 0; run < 20; ++run) {
        seen.events.clear();
        g_readStatus = -1;
        SessionReplay &r = Start(SwipeReadInTheNotification(), {ReplayMode::Strict, 0, false});
        EXPECT_EQ(0, r.CardDataStateChangedNotify(ReadWhenNotified));
        EXPECT_EQ(0, r.OpenDevice(""));
        int32_t productId = 0;
        // Recorded after the read inside the notification: it returns once that read has.
        EXPECT_EQ(0, r.GetPID(&productId));
        seen.Add("pid " + std::to_string(productId));
        EXPECT_EQ((std::vector<std::string>{"card-data 1", "pid 7"}), seen.Events());
        replay.reset(); // its thread, and the notification function on it, have ended
        EXPECT_EQ(1, g_readStatus.load());
        EXPECT_EQ("", Said());
    }
}

// Two threads calling at once, each its own calls, in an order of the recording's.
TEST_F(ReplayTest, ThreadsAreMappedByTheirFirstCallAndServedInTheRecordedOrder)
{
    std::vector<SessionEvent> events;
    const int64_t rounds = 200;
    for (int64_t i = 0; i < rounds; ++i) {
        events.push_back(Valued(Call(2 * i + 1, 1, ReaderFunction::GetDeviceState, 2 * i + 2), 1));
        events.push_back(
            Valued(Call(2 * i + 2, 2, ReaderFunction::GetPID, 2 * i + 3), static_cast<int32_t>(i)));
    }
    SessionReplay &r = Start(std::move(events), {ReplayMode::Strict, 0, false});
    std::vector<std::string> pidsSeen;
    std::thread pids([&] {
        for (int64_t i = 0; i < rounds; ++i) {
            int32_t productId = -1;
            const TolvexStatus status = r.GetPID(&productId);
            pidsSeen.push_back(std::to_string(status) + " " + std::to_string(productId));
        }
    });
    std::vector<std::string> devicesSeen;
    for (int64_t i = 0; i < rounds; ++i) {
        DeviceState device = -1;
        const TolvexStatus status = r.GetDeviceState(&device);
        devicesSeen.push_back(std::to_string(status) + " " + std::to_string(device));
    }
    pids.join();
    // Each thread got its own recorded calls' answers, in its order, whichever thread the
    // scheduler ran first: none departed.
    for (int64_t i = 0; i < rounds; ++i) {
        EXPECT_EQ("0 1", devicesSeen[static_cast<size_t>(i)]);
        EXPECT_EQ("0 " + std::to_string(i), pidsSeen[static_cast<size_t>(i)]);
    }
    EXPECT_EQ("", Said());
    EXPECT_NE(std::string::npos, r.Status().find(": 400 of 400 calls served"));
}

TEST_F(ReplayTest, KeyedCommandsMatchByTheirHmacAndWithoutTheKeyByLength)
{
    const std::string key = "a key of the user's own, 32 bytes";
    const auto session = [&] {
        return std::vector<SessionEvent>{Command(1, "PIN 1234", tolvexrec::TextKeeping::Keyed, key, "OK")};
    };
    char reply[16] = {};
    {
        SessionReplay &r = Start(session(), {ReplayMode::Strict, 0, false}, key);
        EXPECT_EQ(TOLVEX_SIM_STATUS_REPLAY_DEPARTED, r.SendCommand("PIN 9999", 8, reply, sizeof reply));
        EXPECT_NE(std::string::npos, Said().find("TolvexSendCommand(a command of 8 bytes) came"));
        EXPECT_EQ(std::string::npos, Said().find("PIN"));
        EXPECT_EQ(0, r.SendCommand("PIN 1234", 8, reply, sizeof reply));
        EXPECT_STREQ("OK", reply);
    }
    SessionReplay &r = Start(session(), {ReplayMode::Strict, 0, false});
    EXPECT_EQ(TOLVEX_SIM_STATUS_REPLAY_DEPARTED, r.SendCommand("PIN 12345", 9, reply, sizeof reply));
    EXPECT_EQ(0, r.SendCommand("PIN 9999", 8, reply, sizeof reply));
}

TEST_F(ReplayTest, ACallThatNeverReturnedReturnsEndedOnceTheRestWasServed)
{
    SessionReplay &r = Start({Valued(Call(1, 1, ReaderFunction::GetPID, 2), 7),
                              tolvexrec::BeganEvent{2, 20, 1, ReaderFunction::GetCardData}},
                             {ReplayMode::Strict, 0, false});
    int32_t productId = 0;
    EXPECT_EQ(0, r.GetPID(&productId));
    TolvexCardData record{};
    EXPECT_EQ(TOLVEX_SIM_STATUS_REPLAY_ENDED, r.GetCardData(&record));
    EXPECT_NE(std::string::npos, Said().find("TolvexSim: replay: TolvexGetCardData() (seq 2) began in the "
                                             "recording and never returned"));
}

TEST_F(ReplayTest, AStrictWaitForACallThatNeverComesEndsAndDeparts)
{
    // Thread 2's call never comes: thread 1's, recorded after it, waits a bounded time.
    SessionReplay &r = Start({Valued(Call(1, 1, ReaderFunction::GetPID, 2), 7),
                              Valued(Call(2, 2, ReaderFunction::GetDeviceState, 3), 1),
                              Valued(Call(3, 1, ReaderFunction::GetPID, 4), 8)},
                             {ReplayMode::Strict, 0, false});
    int32_t productId = 0;
    EXPECT_EQ(0, r.GetPID(&productId));
    EXPECT_EQ(0, r.GetPID(&productId));
    EXPECT_EQ(8, productId);
    EXPECT_NE(
        std::string::npos,
        Said().find("TolvexSim: replay strict: departure: TolvexGetDeviceState() (seq 2, recorded thread 2) "
                    "did not come within "));
}

TEST(ReplayLoad, AnIncompleteSessionIsServedAndSaidToBeIncomplete)
{
    tolvexrec::LineSealer sealer;
    tolvexrec::SessionHeader header;
    header.started = "2027-01-01T22:30:05Z";
    std::string text = sealer.Seal(tolvexrec::FormatHeader(header)) + "\n";
    text += sealer.Seal(tolvexrec::FormatEvent(Valued(Call(1, 1, ReaderFunction::GetPID, 2), 7))) + "\n";
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "tolvex-replay-incomplete.jsonl";
    std::ofstream(path, std::ios::binary) << text;
    std::FILE *problems = std::tmpfile();
    std::string error;
    const std::unique_ptr<SessionReplay> replay = SessionReplay::Load(
        {path.string(), {ReplayMode::Strict, 0, false}, ""}, [](std::string) {}, problems, error);
    ASSERT_TRUE(replay) << error;
    int32_t productId = 0;
    EXPECT_EQ(0, replay->GetPID(&productId));
    EXPECT_EQ(7, productId);
    EXPECT_NE(std::string::npos, replay->Status().find(", the session is incomplete (no end record)"));
    std::rewind(problems);
    char said[512] = {};
    EXPECT_LT(0u, std::fread(said, 1, sizeof said - 1, problems));
    EXPECT_NE(std::string::npos, std::string(said).find("has no end record: it is incomplete"));
    std::fclose(problems);
    std::filesystem::remove(path);
}

TEST(ReplayOptions, SpeedsAndModesAreReadAsTheCommandAndTheVariablesTakeThem)
{
    EXPECT_EQ(2.5, ParseSpeed("2.5"));
    EXPECT_EQ(0.0, ParseSpeed("0"));
    EXPECT_EQ(10.0, ParseSpeed("10"));
    for (const char *bad : {"", "-1", "1e3", "fast", "1.2.3", "."})
        EXPECT_FALSE(ParseSpeed(bad)) << bad;
    EXPECT_EQ(ReplayMode::Follow, ReplayModeNamed("FOLLOW"));
    EXPECT_EQ(ReplayMode::Strict, ReplayModeNamed("strict"));
    EXPECT_FALSE(ReplayModeNamed("lenient"));
}

} // namespace
} // namespace tolvexsim::replay

// The replay on its own: a small recorded session served in strict and follow mode, notifications
// inside calls and from the library's thread, and the requests it refuses.
#include "SessionReplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace tolvexsim::replay {
namespace {

// Open (which notifies the device connected inside it), a state query, a swipe notified 50 ms
// later from the library's own thread, a command with its reply kept as text, close.
const char *const kSessionLines[] = {
    R"({"format":"tolvex-session","version":2,"started":"2027-01-01T22:30:05Z","host":"till-3","process":4242,"proxy":"1.0.0.2","target":"libTolvex.so","targetSha256":"","commands":"text","replies":"text","names":"masked"})",
    R"({"seq":1,"t":10,"thread":1,"call":"TolvexDeviceStateChangedNotify","dur":1,"status":0,"retSeq":2,"callback":true})",
    R"({"seq":2,"t":20,"thread":1,"call":"TolvexCardDataStateChangedNotify","dur":1,"status":0,"retSeq":3,"callback":true})",
    R"({"seq":4,"t":95,"thread":1,"notify":"device","state":1})",
    R"({"seq":3,"t":90,"thread":1,"call":"TolvexOpenDevice","dur":20,"status":0,"retSeq":5,"name":""})",
    R"({"seq":5,"t":200,"thread":1,"call":"TolvexGetDeviceState","dur":1,"status":0,"retSeq":6,"value":1})",
    R"({"seq":6,"t":50200,"thread":2,"notify":"card-data","state":1})",
    R"({"seq":7,"t":60000,"thread":1,"call":"TolvexGetCardDataState","dur":1,"status":0,"retSeq":8,"value":1})",
    R"({"seq":8,"t":60100,"thread":1,"call":"TolvexSendCommand","dur":3,"status":0,"retSeq":9,"command":{"length":7,"text":"version"},"length":7,"responseSize":260,"reply":{"length":13,"text":"TolvexSim 1.0"}})",
    R"({"seq":9,"t":60200,"thread":1,"call":"TolvexCloseDevice","dur":2,"status":0,"retSeq":10})",
    R"({"end":true,"t":60300,"calls":7,"notifications":2,"problems":0,"began":0})"};

std::string SessionText()
{
    tolvexrec::LineSealer sealer;
    std::string text;
    for (const char *line : kSessionLines)
        text += sealer.Seal(line) + "\n";
    return text;
}

// What the program's notification functions saw, in order, and the journal lines.
struct Seen
{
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
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= count; });
    }
};
Seen *g_seen = nullptr;

void TOLVEX_CALL OnDevice(DeviceState state)
{
    g_seen->Add("device " + std::to_string(state));
}

void TOLVEX_CALL OnCardData(CardDataState state)
{
    g_seen->Add("card-data " + std::to_string(state));
}

class ReplayTest : public ::testing::Test
{
protected:
    void SetUp() override { g_seen = &seen; }

    std::unique_ptr<SessionReplay> Start(ReplayMode mode, double speed)
    {
        tolvexrec::SessionParse parsed = tolvexrec::ParseSession(SessionText());
        EXPECT_EQ("", parsed.error);
        return std::make_unique<SessionReplay>(std::move(*parsed.session), ReplayOptions{mode, speed},
                                               [this](std::string note) {
                                                   const std::lock_guard<std::mutex> guard(seen.mutex);
                                                   seen.notes.push_back(std::move(note));
                                               });
    }

    Seen seen;
};

TEST_F(ReplayTest, StrictServesTheRecordingInOrder)
{
    const auto replay = Start(ReplayMode::Strict, 0);
    EXPECT_EQ(0, replay->DeviceStateChangedNotify(OnDevice));
    EXPECT_EQ(0, replay->CardDataStateChangedNotify(OnCardData));
    EXPECT_EQ(0, replay->OpenDevice(""));
    // Raised inside the recorded open: delivered inside the replayed one.
    EXPECT_EQ(std::vector<std::string>{"device 1"}, seen.events);
    DeviceState device = 0;
    EXPECT_EQ(0, replay->GetDeviceState(&device));
    EXPECT_EQ(1, device);
    ASSERT_TRUE(seen.WaitFor(2));
    EXPECT_EQ("card-data 1", seen.events[1]);
    CardDataState cardData = 0;
    EXPECT_EQ(0, replay->GetCardDataState(&cardData));
    EXPECT_EQ(1, cardData);
    char reply[260] = {};
    EXPECT_EQ(0, replay->SendCommand("version", 7, reply, sizeof reply));
    EXPECT_STREQ("TolvexSim 1.0", reply);
    EXPECT_EQ(0, replay->CloseDevice());
    EXPECT_TRUE(seen.notes.empty());
    EXPECT_NE(std::string::npos, replay->Status().find("7 of 7 calls served, 1 of 1 notifications"));
}

TEST_F(ReplayTest, StrictRefusesADepartureAndNamesTheFirstOnly)
{
    const auto replay = Start(ReplayMode::Strict, 0);
    replay->DeviceStateChangedNotify(OnDevice);
    int32_t productId = 0;
    EXPECT_EQ(kReplayDepartureStatus, replay->GetPID(&productId));
    EXPECT_EQ(kReplayDepartureStatus, replay->OpenDevice("COM3")); // other inputs
    ASSERT_EQ(1u, seen.notes.size());
    EXPECT_EQ(
        "replay strict: first departure: TolvexGetPID with other inputs or out of turn (the recording has "
        "TolvexCardDataStateChangedNotify (seq 2) next)",
        seen.notes[0]);
    // The recording goes on from where it was.
    EXPECT_EQ(0, replay->CardDataStateChangedNotify(OnCardData));
    EXPECT_EQ(0, replay->OpenDevice(""));
}

TEST_F(ReplayTest, FollowAnswersFromTheRecordedStateAndSkipsAhead)
{
    const auto replay = Start(ReplayMode::Follow, 0);
    replay->DeviceStateChangedNotify(OnDevice);
    replay->CardDataStateChangedNotify(OnCardData);
    EXPECT_EQ(0, replay->OpenDevice(""));
    DeviceState device = 0;
    EXPECT_EQ(0, replay->GetDeviceState(&device));
    // A poll more than the recording made: the state it had reached.
    device = 7;
    EXPECT_EQ(0, replay->GetDeviceState(&device));
    EXPECT_EQ(1, device);
    // The program skips the card-data query: the command further on still answers.
    char reply[260] = {};
    EXPECT_EQ(0, replay->SendCommand("version", 7, reply, sizeof reply));
    EXPECT_STREQ("TolvexSim 1.0", reply);
    // A command the recording never saw has no answer.
    EXPECT_EQ(kReplayDepartureStatus, replay->SendCommand("sim swipe 3", 11, reply, sizeof reply));
    TolvexCardData record{};
    EXPECT_EQ(1, replay->GetCardData(&record)); // no record was ever read
    ASSERT_GE(seen.notes.size(), 2u);
    EXPECT_NE(std::string::npos, seen.notes[0].find("replay follow: TolvexGetDeviceState departs"));
    EXPECT_EQ("replay follow: skipped 1 recorded calls before TolvexSendCommand", seen.notes[1]);
}

TEST_F(ReplayTest, NotificationsKeepTheirRecordedDelay)
{
    const auto replay = Start(ReplayMode::Strict, 1);
    replay->DeviceStateChangedNotify(OnDevice);
    replay->CardDataStateChangedNotify(OnCardData);
    replay->OpenDevice("");
    DeviceState device = 0;
    const auto served = std::chrono::steady_clock::now();
    replay->GetDeviceState(&device);
    ASSERT_TRUE(seen.WaitFor(2));
    // Recorded 50 ms after the query began; never earlier.
    EXPECT_GE(std::chrono::steady_clock::now() - served, std::chrono::milliseconds(50));
}

TEST(ReplayRequest, ReadsItsWordsAndRefusesOthers)
{
    std::string error;
    const std::optional<ReplayRequest> request = ParseReplayRequest("  s.jsonl follow SPEED 2.5 ", error);
    ASSERT_TRUE(request) << error;
    EXPECT_EQ("s.jsonl", request->path);
    EXPECT_EQ(ReplayMode::Follow, request->options.mode);
    EXPECT_DOUBLE_EQ(2.5, request->options.speed);

    const struct
    {
        const char *words;
        const char *error;
    } refused[] = {
        {"", "ERROR: usage: replay <session file>"},
        {"s.jsonl sideways", "not 'sideways'"},
        {"s.jsonl speed -1", "the speed factor is a number from 0 up"},
        {"s.jsonl speed 1e3", "not '1e3'"},
        {"s.jsonl speed 1.2.3", "not '1.2.3'"},
    };
    for (const auto &c : refused) {
        EXPECT_FALSE(ParseReplayRequest(c.words, error)) << c.words;
        EXPECT_NE(std::string::npos, error.find(c.error)) << c.words << ": " << error;
    }
    EXPECT_DOUBLE_EQ(0, ParseSpeed("0").value_or(-1));
    EXPECT_DOUBLE_EQ(0.25, ParseSpeed(".25").value_or(-1));
}

} // namespace
} // namespace tolvexsim::replay

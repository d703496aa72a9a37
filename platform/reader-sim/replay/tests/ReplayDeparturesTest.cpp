// What the replay says of each departure and surprise, byte for byte: the line in the journal,
// the same line on stderr when it is loud, and the counts the status shows.
#include "ReplayDepartures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tolvexsim::replay {
namespace {

using namespace std::chrono_literals;
using tolvexrec::ReaderFunction;

ReplayStep CallStep(int64_t seq, int64_t thread, ReaderFunction function)
{
    ReplayStep step;
    step.call.seq = seq;
    step.call.thread = thread;
    step.call.function = function;
    return step;
}

ReplayStep NotificationStep(int64_t seq)
{
    ReplayStep step;
    step.kind = ReplayStep::Kind::Notification;
    step.notification.seq = seq;
    return step;
}

ReplayStep Opening(int64_t seq, const std::string &deviceName)
{
    ReplayStep step = CallStep(seq, 1, ReaderFunction::OpenDevice);
    step.call.deviceName = deviceName;
    return step;
}

struct Said
{
    std::string line;
    bool loud;
    size_t departures;
    size_t answeredFromState;
    size_t skipped;
};

struct Case
{
    const char *name;
    ReplayMode mode;
    std::function<void(ReplayDepartures &)> say;
    Said expected;
};

// Everything `file` holds, from its start.
std::string Contents(std::FILE *file)
{
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
        text += static_cast<char>(c);
    return text;
}

TEST(ReplayDepartures, EachIsSaidInItsOwnWordsAndCounted)
{
    const ReplayStep getPid = CallStep(7, 2, ReaderFunction::GetPID);
    const ReplayStep clearBuffer = CallStep(4, 1, ReaderFunction::ClearBuffer);
    const ReplayStep closeDevice = CallStep(8, 1, ReaderFunction::CloseDevice);
    const ReplayStep deviceState = CallStep(5, 1, ReaderFunction::GetDeviceState);
    const ReplayStep cardData = CallStep(6, 1, ReaderFunction::GetCardData);
    const ProgramCall command{ReaderFunction::SendCommand, false, std::nullopt, std::string("config"),
                              std::nullopt};
    const ProgramCall cardText{ReaderFunction::GetCardDataStr, true, std::string("|"), std::nullopt,
                               std::nullopt};
    const ProgramCall unregistering{ReaderFunction::DeviceStateChangedNotify, false, std::nullopt,
                                    std::nullopt, false};
    const Case cases[] = {
        {"an overdue call",
         ReplayMode::Strict,
         [&](ReplayDepartures &d) { d.CallOverdue(getPid, 1500ms); },
         {"replay strict: departure: TolvexGetPID() (seq 7, recorded thread 2) has not returned 1.5 s after "
          "its "
          "turn; the replay goes on as if it had",
          true, 1, 0, 0}},
        {"a call that did not come",
         ReplayMode::Follow,
         [&](ReplayDepartures &d) { d.EventMissing(Opening(3, "USB1"), 2s); },
         {"replay follow: departure: TolvexOpenDevice(\"USB1\") (seq 3, recorded thread 1) did not come "
          "within "
          "2.0 s of its turn; the replay goes on without it",
          true, 1, 0, 0}},
        {"a notification that could not be delivered",
         ReplayMode::Strict,
         [&](ReplayDepartures &d) { d.EventMissing(NotificationStep(9), 500ms); },
         {"replay strict: departure: the notification of seq 9 could not be delivered (the program's "
          "function "
          "for the one before it has not returned) within 0.5 s of its turn; the replay goes on without it",
          true, 1, 0, 0}},
        {"a strict call of other inputs, its command's bytes never shown",
         ReplayMode::Strict,
         [&](ReplayDepartures &d) { d.CallDeparted(command, "on recorded thread 1", true, &clearBuffer); },
         {"replay strict: departure: TolvexSendCommand(a command of 6 bytes) came on recorded thread 1, "
          "where "
          "the recording has TolvexClearBuffer() (seq 4) next there; it returns 4",
          true, 1, 0, 0}},
        {"a strict call past the thread's end",
         ReplayMode::Strict,
         [&](ReplayDepartures &d) { d.CallDeparted(unregistering, "on recorded thread 1", true, nullptr); },
         {"replay strict: departure: TolvexDeviceStateChangedNotify(null) came on recorded thread 1, where "
          "the "
          "recording has no more calls there; it returns 4",
          true, 1, 0, 0}},
        {"a follow call on a thread the recording lacks",
         ReplayMode::Follow,
         [&](ReplayDepartures &d) {
             d.CallDeparted(cardText, "as the first call of a thread of the program's", false, nullptr);
         },
         {"replay follow: departure: TolvexGetCardDataStr(\"|\", null) came as the first call of a thread of "
          "the "
          "program's, where no recorded thread not yet taken begins with it; answered from the recording's "
          "state",
          true, 0, 1, 0}},
        {"a recorded call skipped",
         ReplayMode::Follow,
         [&](ReplayDepartures &d) { d.CallSkipped(deviceState, cardData); },
         {"replay follow: TolvexGetDeviceState() (seq 5) skipped: the program went on to TolvexGetCardData()",
          true, 0, 0, 1}},
        {"a call the recording never saw return",
         ReplayMode::Strict,
         [&](ReplayDepartures &d) { d.NeverReturned(closeDevice); },
         {"replay: TolvexCloseDevice() (seq 8) began in the recording and never returned (the library hung "
          "or "
          "ended there); it returns 6",
          true, 0, 0, 0}},
        {"a call returning before a notification's function",
         ReplayMode::Follow,
         [&](ReplayDepartures &d) { d.ReturnedBeforeNotification(closeDevice, 6); },
         {"replay: TolvexCloseDevice() (seq 8) returns before the function of the notification of seq 6 has, "
          "which in the recording it had not",
          false, 0, 0, 0}},
        {"the end at the first departure",
         ReplayMode::Strict,
         [&](ReplayDepartures &d) { d.ReplayEnded(); },
         {"replay ended at its first departure (stop-on-departure): every reader function returns 6 from now "
          "on, and no notification comes",
          true, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE *problems = std::tmpfile();
        ASSERT_NE(problems, nullptr);
        std::vector<std::string> journal;
        ReplayDepartures departures(
            c.mode, [&](std::string note) { journal.push_back(std::move(note)); }, problems);
        c.say(departures);
        EXPECT_TRUE(journal.empty()) << "journalled before the lock was let go of";
        departures.Flush();
        EXPECT_EQ(journal, std::vector<std::string>{c.expected.line});
        EXPECT_EQ(Contents(problems), c.expected.loud ? "TolvexSim: " + c.expected.line + "\n" : "");
        EXPECT_EQ(departures.Departures(), c.expected.departures);
        EXPECT_EQ(departures.AnsweredFromState(), c.expected.answeredFromState);
        EXPECT_EQ(departures.Skipped(), c.expected.skipped);
        departures.Flush();
        EXPECT_EQ(journal.size(), 1u) << "a line is journalled once";
        std::fclose(problems);
    }
}

} // namespace
} // namespace tolvexsim::replay

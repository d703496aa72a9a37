// The recording proxy in front of the simulated reader: a program linked against it runs as it
// would on the reader library itself, and the session file tells what happened, with nothing
// secret in it.
#include "ScenarioRun.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tolvexrec {
namespace {

// The session's calls in start order, without notifications and problems. They are copies, so they
// don't depend on the session.
std::vector<CallEvent> Calls(const Session &session)
{
    std::vector<CallEvent> calls;
    for (const SessionEvent &event : InStartOrder(session.events))
        if (const auto *call = std::get_if<CallEvent>(&event))
            calls.push_back(*call);
    return calls;
}

std::vector<NotificationEvent> Notifications(const Session &session)
{
    std::vector<NotificationEvent> notifications;
    for (const SessionEvent &event : InStartOrder(session.events))
        if (const auto *notification = std::get_if<NotificationEvent>(&event))
            notifications.push_back(*notification);
    return notifications;
}

// The pointer leads into `calls`, so that vector must outlive it; nullptr when the function was
// not called.
const CallEvent *FirstCall(const std::vector<CallEvent> &calls, ReaderFunction function)
{
    for (const CallEvent &call : calls)
        if (call.function == function)
            return &call;
    return nullptr;
}

TEST(RecordProxy, RecordsEveryCallAndNotificationOfARun)
{
    const ScenarioRun run = RunScenario("session", {});
    ASSERT_TRUE(run.session.session) << run.session.error << "\n" << run.fileText;
    const Session &session = *run.session.session;
    EXPECT_EQ(kSessionVersion, session.header.version);
    EXPECT_EQ(TOLVEX_SIMULATOR_PATH, session.header.target);
    EXPECT_EQ(TextKeeping::Length, session.header.commands);
    EXPECT_EQ(TextKeeping::Length, session.header.replies);

    // The program ran as on the reader library itself.
    EXPECT_NE(std::string::npos, run.output.find("notified device 1 on caller\nopen 0\n")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("send 0 OK")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("record 0 PAN 555555******4444")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("send 0 TolvexSim 1.0")) << run.output;

    std::vector<std::string> names;
    const std::vector<CallEvent> calls = Calls(session);
    for (const CallEvent &call : calls)
        names.emplace_back(ReaderFunctionName(call.function));
    const std::vector<std::string> expected = {"TolvexDeviceStateChangedNotify",
                                               "TolvexCardDataStateChangedNotify",
                                               "TolvexOpenDevice",
                                               "TolvexSendCommand",
                                               "TolvexSendCommand",
                                               "TolvexGetCardDataState",
                                               "TolvexGetCardData",
                                               "TolvexGetCardDataStr",
                                               "TolvexSendCommand",
                                               "TolvexGetPID",
                                               "TolvexGetDeviceState",
                                               "TolvexGetDeviceState",
                                               "TolvexClearBuffer",
                                               "TolvexCloseDevice"};
    EXPECT_EQ(expected, names);

    int64_t lastStart = 0;
    for (const CallEvent &call : calls) {
        EXPECT_EQ(1, call.thread);
        EXPECT_GE(call.startMicros, lastStart);
        EXPECT_GE(call.durationMicros, 0);
        lastStart = call.startMicros;
    }
    const CallEvent *swipe = FirstCall(calls, ReaderFunction::SendCommand);
    ASSERT_TRUE(swipe && swipe->command && swipe->reply);
    EXPECT_FALSE(swipe->command->hmac.has_value());
    EXPECT_EQ(11, swipe->command->length);
    EXPECT_FALSE(swipe->command->text.has_value());
    EXPECT_EQ(260, swipe->responseSize);
    EXPECT_EQ(std::string::npos, run.fileText.find("sim swipe"))
        << "commands are kept as their length by default";
    EXPECT_EQ(std::string::npos, run.fileText.find("TolvexSim 1.0"));
    EXPECT_EQ(13, calls[8].reply->length);
    EXPECT_FALSE(calls[8].reply->hmac.has_value());

    const CallEvent *record = FirstCall(calls, ReaderFunction::GetCardData);
    ASSERT_TRUE(record && record->record);
    EXPECT_STREQ("555555******4444", record->record->PAN);
    EXPECT_FALSE(record->clearDataMasked);
    const CallEvent *text = FirstCall(calls, ReaderFunction::GetCardDataStr);
    ASSERT_TRUE(text && text->cardText && text->delimiter);
    EXPECT_EQ("|", *text->delimiter);
    EXPECT_NE(std::string::npos, text->cardText->find("|555555******4444|"));
    EXPECT_EQ(0x2A11, FirstCall(calls, ReaderFunction::GetPID)->value.value_or(0));
    EXPECT_TRUE(calls[11].nullArgument);
    EXPECT_FALSE(calls[11].value.has_value());

    // Each notification the program got, in the file in the same order, on the same thread.
    std::string notified;
    for (const NotificationEvent &notification : Notifications(session))
        notified += std::string("notified ") +
                    (notification.kind == NotificationKind::DeviceState ? "device " : "card-data ") +
                    std::to_string(notification.state) +
                    (notification.thread == 1 ? " on caller\n" : " on other\n");
    std::string printed;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("notified ", 0) == 0)
            printed += line + "\n";
    EXPECT_EQ(printed, notified);
    EXPECT_NE(std::string::npos, printed.find("card-data 1")) << printed;
}

TEST(RecordProxy, CommandTextsOnlyWhenOptedIn)
{
    const ScenarioRun run = RunScenario("session", {{"TOLVEX_RECORD_COMMANDS", "text"}});
    ASSERT_TRUE(run.session.session) << run.session.error;
    EXPECT_EQ(TextKeeping::Text, run.session.session->header.commands);
    const std::vector<CallEvent> calls = Calls(*run.session.session);
    const CallEvent *swipe = FirstCall(calls, ReaderFunction::SendCommand);
    ASSERT_TRUE(swipe && swipe->command);
    EXPECT_EQ("sim swipe 2", swipe->command->text.value_or(""));
    EXPECT_NE(std::string::npos, run.fileText.find("\"text\":\"TolvexSim 1.0\""));
}

// The program must get the clear values unchanged while the file gets only masked ones. The output
// proves the first half, a search of the raw file text the second, so a leak in any field would be
// found.
TEST(RecordProxy, ClearCardDataReachesTheProgramButNotTheFile)
{
    const ScenarioRun run = RunScenario("clear-swipe", {});
    EXPECT_NE(std::string::npos, run.output.find("program got the clear PAN: yes")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("program got the clear tracks: yes")) << run.output;
    ASSERT_TRUE(run.session.session) << run.session.error;
    EXPECT_EQ(std::string::npos, run.fileText.find("4111111111111111"));
    EXPECT_EQ(std::string::npos, run.fileText.find("30121010000"));
    const std::vector<CallEvent> calls = Calls(*run.session.session);
    const CallEvent *record = FirstCall(calls, ReaderFunction::GetCardData);
    ASSERT_TRUE(record && record->record);
    EXPECT_TRUE(record->clearDataMasked);
    // The first six and last four digits stay and the six between them become stars:
    // 4111111111111111 gives 411111******1111.
    EXPECT_STREQ("411111******1111", record->record->PAN);
    // In the sealed record the clear track field holds the same text as its masked counterpart.
    EXPECT_STREQ(record->record->MaskedTrack2, record->record->Track2);
    EXPECT_TRUE(FirstCall(calls, ReaderFunction::GetCardDataStr)->clearDataMasked);
}

// With the simulator notifying from a thread of its own, no notification may carry number 1, which
// the program's calling thread took with its first call.
TEST(RecordProxy, NotificationsFromTheLibrarysOwnThreadKeepTheirThread)
{
    const ScenarioRun run = RunScenario("session", {{"TOLVEX_SIM_NOTIFY", "thread"}});
    EXPECT_NE(std::string::npos, run.output.find("notified device 1 on other")) << run.output;
    ASSERT_TRUE(run.session.session) << run.session.error;
    const std::vector<NotificationEvent> notifications = Notifications(*run.session.session);
    // Without this an empty list would pass the loop below unchecked.
    ASSERT_FALSE(notifications.empty());
    for (const NotificationEvent &notification : notifications)
        EXPECT_NE(1, notification.thread);
}

// Two threads call in at the same time. Each must keep one number for all its calls, and the
// sequence numbers must stay unique across both.
TEST(RecordProxy, EachCallingThreadHasItsNumber)
{
    const ScenarioRun run = RunScenario("threads", {});
    ASSERT_TRUE(run.session.session) << run.session.error;
    std::map<int64_t, int> statesByThread;
    std::vector<int64_t> seqs;
    for (const CallEvent &call : Calls(*run.session.session)) {
        seqs.push_back(call.seq);
        if (call.function == ReaderFunction::GetDeviceState)
            ++statesByThread[call.thread];
    }
    // Comparing the whole map also rules out a third number: exactly threads 1 and 2, with 200
    // state calls each.
    EXPECT_EQ((std::map<int64_t, int>{{1, 200}, {2, 200}}), statesByThread);
    // greater_equal finds a neighbouring pair that falls or repeats, such as 5, 5 or 6, 5; finding
    // none means the numbers rise strictly. Gaps are allowed.
    EXPECT_TRUE(std::adjacent_find(seqs.begin(), seqs.end(), std::greater_equal<int64_t>()) == seqs.end());
}

// Three ways to have no usable library: no path, a path that can't be loaded, and a library that
// loads but lacks the functions. In each case the program still runs, all eleven functions return
// kNoReaderLibraryStatus, and the file is written.
TEST(RecordProxy, WithoutItsLibraryEveryFunctionFailsAndTheFileSaysWhy)
{
    struct Case
    {
        // The value given to TOLVEX_RECORD_TARGET; the empty one is treated like an unset
        // variable.
        std::string target;
        // The start or middle of the expected reason, looked for both on stderr and in the file.
        // The last case names the first two functions in lookup order.
        std::string why;
    };
    const Case cases[] = {
        {"", "TOLVEX_RECORD_TARGET is not set"},
        {"/nonexistent/libTolvex.so", "cannot load the reader library \"/nonexistent/libTolvex.so\""},
        {"libm.so.6", "is not a reader library: it lacks TolvexOpenDevice, TolvexCloseDevice"},
    };
    for (const Case &c : cases) {
        const ScenarioRun run = RunScenario("every-function", {{"TOLVEX_RECORD_TARGET", c.target}});
        EXPECT_NE(std::string::npos,
                  run.output.find("statuses -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1\nstate untouched 7"))
            << run.output;
        // The reason is searched for from the report's prefix onwards, so the same words printed
        // earlier would not count.
        const size_t report = run.output.find("TolvexRecord: ");
        EXPECT_NE(std::string::npos, report) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(c.why, report)) << run.output;
        ASSERT_TRUE(run.session.session) << run.session.error;
        const std::vector<SessionEvent> &events = run.session.session->events;
        ASSERT_FALSE(events.empty());
        // The problem comes first in the file because the constructor adds it before any caller
        // can reach the recorder.
        const auto *problem = std::get_if<ProblemEvent>(&events.front());
        ASSERT_TRUE(problem);
        EXPECT_NE(std::string::npos, problem->message.find(c.why)) << problem->message;
        // One call for each function: calls are recorded even when there is nothing to forward
        // them to.
        EXPECT_EQ(11u, Calls(*run.session.session).size());
    }
}

// The session file's directory does not exist. The recorder reports that once and drops its
// events, while the scenario still runs through to a successful close.
TEST(RecordProxy, AFileThatCannotBeWrittenStopsNothing)
{
    const ScenarioRun run = RunScenario("session", {{"TOLVEX_RECORD_FILE", "/nonexistent/session.jsonl"}});
    EXPECT_NE(std::string::npos, run.output.find("TolvexRecord: cannot write the session file"))
        << run.output;
    EXPECT_NE(std::string::npos, run.output.find("close 0")) << run.output;
}

} // namespace
} // namespace tolvexrec

// What a session file holds whatever happens to the program: its header, its end record, the
// calls still under way at a hang or a crash, the events of a program that never closed the
// reader, one loud line at a write error or the size cap, a file of its own beside another
// process's, and nothing secret.
#include "ScenarioRun.h"

#include "Sha256.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace tolvexrec {
namespace {

template <typename Event> std::vector<Event> All(const Session &session)
{
    std::vector<Event> events;
    for (const SessionEvent &event : session.events)
        if (const auto *e = std::get_if<Event>(&event))
            events.push_back(*e);
    return events;
}

size_t Occurrences(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The end record, checked against the lines before it.
EndEvent EndOf(const Session &session)
{
    EXPECT_TRUE(session.complete);
    const std::vector<EndEvent> ends = All<EndEvent>(session);
    EXPECT_EQ(1u, ends.size());
    if (ends.empty())
        return {};
    const EndEvent &end = ends.front();
    EXPECT_EQ(static_cast<int64_t>(All<CallEvent>(session).size()), end.calls);
    EXPECT_EQ(static_cast<int64_t>(All<NotificationEvent>(session).size()), end.notifications);
    EXPECT_EQ(static_cast<int64_t>(All<BeganEvent>(session).size()), end.began);
    return end;
}

TEST(RecordEvidence, TheHeaderNamesWhenWhereAndWhatWasRecordedAndTheEndRecordCountsIt)
{
    const ScenarioRun run = RunScenario("session", {});
    ASSERT_TRUE(run.session.session) << run.session.error << "\n" << run.fileText;
    const SessionHeader &header = run.session.session->header;
    EXPECT_TRUE(std::regex_match(
        header.started, std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z")))
        << header.started;
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(host, header.host);
    EXPECT_GT(header.process, 0);
    EXPECT_NE(getpid(), header.process);
    EXPECT_TRUE(std::regex_match(header.proxyVersion, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+")))
        << header.proxyVersion;
    EXPECT_EQ(Sha256Hex(ReadAll(TOLVEX_SIMULATOR_PATH)), header.targetSha256);
    EXPECT_FALSE(header.namesKept);
    const EndEvent end = EndOf(*run.session.session);
    EXPECT_EQ(14, end.calls);
    EXPECT_EQ(0, end.problems);
    EXPECT_EQ(0, end.began);
    EXPECT_FALSE(end.writeError.has_value());
    EXPECT_FALSE(end.sizeCapReached);
    EXPECT_EQ(0, end.dropped);
    EXPECT_EQ(std::string::npos, run.output.find("TolvexRecord:")) << run.output;
}

TEST(RecordEvidence, NamesAreMaskedUnlessKept)
{
    const ScenarioRun masked = RunScenario("session", {});
    ASSERT_TRUE(masked.session.session) << masked.session.error;
    EXPECT_EQ(std::string::npos, masked.fileText.find("CARD TWO"));
    EXPECT_NE(std::string::npos, masked.fileText.find("\"FirstName\":\"**** ***\""));
    EXPECT_NE(std::string::npos, masked.fileText.find("^****/**** ***^"));

    const ScenarioRun kept = RunScenario("session", {{"TOLVEX_RECORD_NAMES", "keep"}});
    ASSERT_TRUE(kept.session.session) << kept.session.error;
    EXPECT_TRUE(kept.session.session->header.namesKept);
    EXPECT_NE(std::string::npos, kept.fileText.find("\"FirstName\":\"CARD TWO\""));
    EXPECT_NE(std::string::npos, kept.fileText.find("^TEST/CARD TWO^"));

    const ScenarioRun wrong = RunScenario("session", {{"TOLVEX_RECORD_NAMES", "yes"}});
    EXPECT_NE(std::string::npos, wrong.output.find("TolvexRecord: TOLVEX_RECORD_NAMES=\"yes\" is not usable"))
        << wrong.output;
    EXPECT_EQ(std::string::npos, wrong.fileText.find("CARD TWO"));
}

TEST(RecordEvidence, ACallKnowsWhatReturnedBeforeItAndTheNotificationItWasMadeIn)
{
    const ScenarioRun run = RunScenario("till-events", {});
    ASSERT_TRUE(run.session.session) << run.session.error;
    const Session &session = *run.session.session;
    std::map<int64_t, NotificationEvent> notifications;
    for (const NotificationEvent &notification : All<NotificationEvent>(session))
        notifications[notification.seq] = notification;
    int inside = 0;
    for (const CallEvent &call : All<CallEvent>(session)) {
        EXPECT_GT(call.returnedBeforeSeq, call.seq) << call.seq;
        if (!call.insideNotification)
            continue;
        ++inside;
        ASSERT_EQ(1u, notifications.count(*call.insideNotification)) << call.seq;
        const NotificationEvent &notification = notifications[*call.insideNotification];
        EXPECT_EQ(NotificationKind::CardDataState, notification.kind);
        EXPECT_EQ(notification.thread, call.thread);
        EXPECT_GT(call.seq, notification.seq);
    }
    // Each of the two swipes read in the notification: the record, the text and the clear.
    EXPECT_EQ(6, inside);
    // A notification raised inside a call began after it and before it returned.
    bool seenInsideACall = false;
    for (const CallEvent &call : All<CallEvent>(session))
        for (const auto &[seq, notification] : notifications)
            if (seq > call.seq && seq < call.returnedBeforeSeq && notification.thread == call.thread)
                seenInsideACall = true;
    EXPECT_TRUE(seenInsideACall);
}

TEST(RecordEvidence, AProgramThatNeverClosesTheReaderLosesNothing)
{
    const ScenarioRun run = RunScenario("no-close", {});
    EXPECT_NE(std::string::npos, run.output.find("returning without closing")) << run.output;
    ASSERT_TRUE(run.session.session) << run.session.error << "\n" << run.fileText;
    const Session &session = *run.session.session;
    const EndEvent end = EndOf(session);
    EXPECT_EQ(0, end.began);
    std::vector<std::string> names;
    for (const CallEvent &call : All<CallEvent>(session))
        names.emplace_back(ReaderFunctionName(call.function));
    EXPECT_EQ(3, std::count(names.begin(), names.end(), "TolvexGetCardData"));
    EXPECT_EQ(1, std::count(names.begin(), names.end(), "TolvexGetPID"));
    EXPECT_EQ(2000, std::count(names.begin(), names.end(), "TolvexGetDeviceState"));
    EXPECT_EQ('\n', run.fileText.back());
}

TEST(RecordEvidence, ACallUnderWayAsTheProgramEndsIsWrittenAsBegun)
{
    const ScenarioRun run = RunScenario("exit-inside-call", {});
    EXPECT_NE(std::string::npos, run.output.find("returning without closing, another thread inside a call"))
        << run.output;
    ASSERT_TRUE(run.session.session) << run.session.error << "\n" << run.fileText;
    const Session &session = *run.session.session;
    EXPECT_EQ(1, EndOf(session).began);
    const std::vector<BeganEvent> began = All<BeganEvent>(session);
    ASSERT_EQ(1u, began.size());
    EXPECT_EQ(ReaderFunction::SendCommand, began[0].function);
    EXPECT_EQ(2, began[0].thread);
    EXPECT_EQ(2u, All<CallEvent>(session).size());
}

TEST(RecordEvidence, ACallThatHangsIsWrittenAsBegunWhileItIsUnderWay)
{
    // The program's notification, inside the swipe command, returns only once the file says the
    // command is under way.
    const ScenarioRun run = RunScenario("hang", {});
    EXPECT_NE(std::string::npos, run.output.find("the call under way is in the file\nsend 0 OK"))
        << run.output;
    ASSERT_TRUE(run.session.session) << run.session.error << "\n" << run.fileText;
    const Session &session = *run.session.session;
    const std::vector<BeganEvent> began = All<BeganEvent>(session);
    ASSERT_EQ(1u, began.size());
    EXPECT_EQ(ReaderFunction::SendCommand, began[0].function);
    // Its call line comes later, with the same seq.
    size_t beganAt = 0, callAt = 0;
    for (size_t i = 0; i < session.events.size(); ++i) {
        if (std::holds_alternative<BeganEvent>(session.events[i]))
            beganAt = i;
        if (const auto *call = std::get_if<CallEvent>(&session.events[i]); call && call->seq == began[0].seq)
            callAt = i;
    }
    EXPECT_LT(beganAt, callAt);
    EXPECT_EQ(1, EndOf(session).began);
}

TEST(RecordEvidence, ACrashLeavesTheLastCallsAndTheCallUnderWayAndGoesOn)
{
    const struct
    {
        const char *crash;
        int signal;
        const char *name;
    } cases[] = {
    // A sanitized build's runtime handles these itself, before the program starts: the proxy then
    // leaves them to it.
#ifndef __SANITIZE_ADDRESS__
        {"segv", SIGSEGV, "SIGSEGV"},  {"fpe", SIGFPE, "SIGFPE"}, {"bus", SIGBUS, "SIGBUS"},
#endif
        {"abort", SIGABRT, "SIGABRT"}, {"ill", SIGILL, "SIGILL"},
    };
    for (const auto &c : cases) {
        int status = 0;
        const ScenarioRun run = RunScenario(std::string("crash ") + c.crash, {}, &status);
        // The crash went on as it would have without the proxy: the process ended by its signal
        // (or, where the shell did not hand over, the shell says so).
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == c.signal) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signal))
            << c.crash << ": status " << status << "\n"
            << run.output;
        EXPECT_NE(std::string::npos, run.output.find(std::string("crashing with ") + c.crash)) << run.output;
        EXPECT_EQ(std::string::npos, run.output.find("still running")) << run.output;
        ASSERT_TRUE(run.session.session) << c.crash << ": " << run.session.error << "\n" << run.fileText;
        const Session &session = *run.session.session;
        EXPECT_FALSE(session.complete) << c.crash;
        const std::vector<BeganEvent> began = All<BeganEvent>(session);
        ASSERT_EQ(1u, began.size()) << c.crash << "\n" << run.fileText;
        EXPECT_EQ(ReaderFunction::SendCommand, began[0].function);
        const std::vector<CallEvent> calls = All<CallEvent>(session);
        ASSERT_EQ(2u, calls.size()) << run.fileText;
        EXPECT_EQ(ReaderFunction::OpenDevice, calls[1].function);
        const std::vector<NotificationEvent> notifications = All<NotificationEvent>(session);
        EXPECT_TRUE(std::any_of(notifications.begin(), notifications.end(), [&](const NotificationEvent &n) {
            return n.kind == NotificationKind::CardDataState && n.state == 1 && n.seq > began[0].seq;
        })) << run.fileText;
        const std::vector<ProblemEvent> problems = All<ProblemEvent>(session);
        ASSERT_EQ(1u, problems.size()) << run.fileText;
        EXPECT_EQ(std::string("the process crashed with ") + c.name, problems[0].message);
    }
}

TEST(RecordEvidence, AFullDiskIsSaidOnceAndLeavesNoLineCutShort)
{
    const ScenarioRun full = RunScenario("session", {{"TOLVEX_RECORD_FILE", "/dev/full"}});
    EXPECT_EQ(1u, Occurrences(full.output, "TolvexRecord:")) << full.output;
    EXPECT_NE(std::string::npos,
              full.output.find(
                  "TolvexRecord: cannot write the session file \"/dev/full\": No space left on device; "
                  "the rest of the session is not recorded"))
        << full.output;
    EXPECT_NE(std::string::npos, full.output.find("close 0")) << full.output;

    // A disk that fills up in the middle of the session.
    const std::filesystem::path file = SessionPath("limited");
    const ScenarioRun limited = RunRecordedInto(file, "file-size-limit 200000", {});
    std::filesystem::remove(file);
    EXPECT_NE(std::string::npos, limited.output.find("swipes read 200")) << limited.output;
    EXPECT_EQ(1u, Occurrences(limited.output, "TolvexRecord:")) << limited.output;
    EXPECT_NE(std::string::npos,
              limited.output.find("File too large; the rest of the session is not recorded"))
        << limited.output;
    ASSERT_FALSE(limited.fileText.empty());
    EXPECT_LE(limited.fileText.size(), 200000u);
    EXPECT_EQ('\n', limited.fileText.back());
    ASSERT_TRUE(limited.session.session) << limited.session.error;
    // Room freed by the line cut back takes the end record, which says why the rest is missing.
    const EndEvent end = EndOf(*limited.session.session);
    EXPECT_EQ("File too large", end.writeError.value_or(""));
    EXPECT_LT(end.calls, 1 + 200 * 3);
}

TEST(RecordEvidence, TheSizeCapEndsTheRecordingCleanly)
{
    const std::filesystem::path file = SessionPath("capped");
    const ScenarioRun run = RunRecordedInto(file, "swipes 300", {{"TOLVEX_RECORD_MAX_BYTES", "256K"}});
    std::filesystem::remove(file);
    EXPECT_NE(std::string::npos, run.output.find("swipes read 300")) << run.output;
    EXPECT_EQ(1u, Occurrences(run.output, "TolvexRecord:")) << run.output;
    EXPECT_NE(std::string::npos,
              run.output.find("reached TOLVEX_RECORD_MAX_BYTES (262144 bytes): recording stopped"))
        << run.output;
    EXPECT_LE(run.fileText.size(), 262144u);
    EXPECT_GT(run.fileText.size(), 262144u - 32768u);
    ASSERT_TRUE(run.session.session) << run.session.error;
    const EndEvent end = EndOf(*run.session.session);
    EXPECT_TRUE(end.sizeCapReached);
    EXPECT_FALSE(end.writeError.has_value());
    // The open and 300 swipes of three calls each: each call in the file, or counted as dropped.
    EXPECT_EQ(0, end.notifications);
    EXPECT_EQ(1 + 300 * 3, end.calls + end.dropped);
    EXPECT_GT(end.dropped, 0);

    struct
    {
        const char *value;
        bool usable;
    } values[] = {{"64K", true}, {"1M", true},  {"2g", true}, {"100000", true}, {"12X", false},
                  {"", true},    {"-5", false}, {"0", false}, {"K", false}};
    for (const auto &v : values) {
        const ScenarioRun valued = RunScenario("swipes 2", {{"TOLVEX_RECORD_MAX_BYTES", v.value}});
        EXPECT_EQ(!v.usable, valued.output.find("TOLVEX_RECORD_MAX_BYTES=\"" + std::string(v.value) +
                                                "\" is not usable") != std::string::npos)
            << v.value << ": " << valued.output;
        ASSERT_TRUE(valued.session.session) << valued.session.error;
        EXPECT_FALSE(EndOf(*valued.session.session).sizeCapReached) << v.value;
    }
}

TEST(RecordEvidence, ASecondProcessRecordsIntoAFileOfItsOwn)
{
    // Another recording holds the file (as the proxy holds it: the system's lock).
    const std::filesystem::path file = SessionPath("held");
    const int held = open(file.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, flock(held, LOCK_EX | LOCK_NB));
    ASSERT_EQ(3, write(held, "ab\n", 3));
    const std::string output =
        RunProgram(TOLVEX_RECORD_SCENARIO, "session",
                   {{"TOLVEX_RECORD_TARGET", TOLVEX_SIMULATOR_PATH}, {"TOLVEX_RECORD_FILE", file.string()}});
    close(held);
    EXPECT_EQ("ab\n", ReadAll(file)) << "the other process's file is left alone";
    std::filesystem::remove(file);
    const std::string note = "TolvexRecord: the session file \"" + file.string() +
                             "\" is being recorded by another process: this process records into \"";
    const size_t at = output.find(note);
    ASSERT_NE(std::string::npos, at) << output;
    const size_t end = output.find('"', at + note.size());
    const std::string own = output.substr(at + note.size(), end - at - note.size());
    EXPECT_TRUE(std::regex_match(own, std::regex(".*/tolvex-held-[0-9]+\\.[0-9]+\\.jsonl"))) << own;
    const SessionParse parsed = ParseSession(ReadAll(own));
    std::filesystem::remove(own);
    ASSERT_TRUE(parsed.session) << parsed.error;
    EXPECT_EQ(14, EndOf(*parsed.session).calls);
}

TEST(RecordEvidence, CommandsAreKeptAsTheRecordingWasTold)
{
    const std::filesystem::path keyFile = SessionPath("key");
    {
        std::ofstream key(keyFile, std::ios::binary);
        key << "a secret that stays with the user\r\n";
    }
    const std::filesystem::path shortKey = SessionPath("short-key");
    {
        std::ofstream key(shortKey, std::ios::binary);
        key << "too short\n";
    }
    struct
    {
        std::map<std::string, std::string> variables;
        TextKeeping commands;
        TextKeeping replies;
        const char *report;
    } cases[] = {
        {{}, TextKeeping::Length, TextKeeping::Length, nullptr},
        {{{"TOLVEX_RECORD_KEY_FILE", keyFile.string()}}, TextKeeping::Keyed, TextKeeping::Keyed, nullptr},
        {{{"TOLVEX_RECORD_COMMANDS", "replies"}}, TextKeeping::Length, TextKeeping::Text, nullptr},
        {{{"TOLVEX_RECORD_COMMANDS", "replies"}, {"TOLVEX_RECORD_KEY_FILE", keyFile.string()}},
         TextKeeping::Keyed,
         TextKeeping::Text,
         nullptr},
        {{{"TOLVEX_RECORD_COMMANDS", "keyed"}},
         TextKeeping::Length,
         TextKeeping::Length,
         "TOLVEX_RECORD_COMMANDS=keyed needs a key in TOLVEX_RECORD_KEY_FILE"},
        {{{"TOLVEX_RECORD_KEY_FILE", shortKey.string()}},
         TextKeeping::Length,
         TextKeeping::Length,
         "is shorter than 16 bytes"},
        {{{"TOLVEX_RECORD_COMMANDS", "hash"}},
         TextKeeping::Length,
         TextKeeping::Length,
         "TOLVEX_RECORD_COMMANDS=\"hash\" is not usable: length, keyed, replies or text"},
    };
    const std::string key = "a secret that stays with the user";
    for (const auto &c : cases) {
        const ScenarioRun run = RunScenario("session", c.variables);
        ASSERT_TRUE(run.session.session) << run.session.error;
        EXPECT_EQ(c.commands, run.session.session->header.commands);
        EXPECT_EQ(c.replies, run.session.session->header.replies);
        EXPECT_EQ(c.report != nullptr, run.output.find("TolvexRecord:") != std::string::npos) << run.output;
        if (c.report) {
            EXPECT_NE(std::string::npos, run.output.find(c.report)) << run.output;
        }
        EXPECT_EQ(std::string::npos, run.fileText.find("sim swipe"));
        EXPECT_EQ(std::string::npos, run.fileText.find("secret"));
        for (const CallEvent &call : All<CallEvent>(*run.session.session)) {
            if (call.function != ReaderFunction::SendCommand || !call.command)
                continue;
            EXPECT_EQ(c.commands == TextKeeping::Keyed, call.command->hmac.has_value());
            if (call.command->hmac && call.command->length == 11) {
                EXPECT_EQ(HmacSha256Hex(key, "sim swipe 2"), *call.command->hmac);
            }
            EXPECT_EQ(c.replies == TextKeeping::Text, call.reply && call.reply->text.has_value());
        }
    }
    std::filesystem::remove(keyFile);
    std::filesystem::remove(shortKey);
}

TEST(RecordEvidence, AtTheClearLevelTheTextHoldsTheRecordsFullyMaskedForms)
{
    const ScenarioRun run = RunScenario("clear-swipe", {});
    ASSERT_TRUE(run.session.session) << run.session.error;
    for (const char *clear : {"4111111111111111", "301210", "0123?", "CARD ONE", "TEST/"})
        EXPECT_EQ(std::string::npos, run.fileText.find(clear)) << clear;
    // Track 1 as the record holds it, in the record and in the delimited text alike.
    const std::string track1 = "%B411111******1111^****/**** ***^3012***************?";
    EXPECT_NE(std::string::npos, run.fileText.find("\"Track1\":\"" + track1 + "\""));
    EXPECT_NE(std::string::npos, run.fileText.find("\\r\\n" + track1 + "\\r\\n;411111******1111=3012"));
}

} // namespace
} // namespace tolvexrec

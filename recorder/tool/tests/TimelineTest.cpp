// The session tool's timeline and its check, on small sessions written out here.
#include "Timeline.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvexrec {
namespace {

// EXPECT_EQ rather than ASSERT_EQ, because the latter returns without a value and can't be used
// here. When parsing fails, value_or hands back an empty session, so the test goes on to its own
// checks instead of reading an empty optional.
Session Parsed(const std::string &text)
{
    const SessionParse parsed = ParseSession(text);
    EXPECT_EQ("", parsed.error);
    return parsed.session.value_or(Session{});
}

// With "commands":"hash" the header causes no finding, so whatever CheckSession reports comes from
// the events a test adds.
const char kHeader[] =
    R"({"format":"tolvex-session","version":1,"commands":"hash","target":"/opt/libTolvex.so"})"
    "\n";

// Goes through FormatEvent rather than a handwritten line, so the record is laid out as the
// recorder's own formatter does it. snprintf cuts a PAN too long for its field and still
// terminates it. Status and duration stay at their defaults, shown as 0.
std::string RecordWithPan(const std::string &pan)
{
    CallEvent call;
    call.seq = 4;
    call.startMicros = 2500000;
    call.thread = 1;
    call.function = ReaderFunction::GetCardData;
    TolvexCardData record{};
    std::snprintf(record.PAN, sizeof record.PAN, "%s", pan.c_str());
    call.record = std::make_shared<const TolvexCardData>(record);
    return FormatEvent(call) + "\n";
}

TEST(SessionTool, TimelineInStartOrderWithSecretsShownAsHashes)
{
    // The event at t 31 is written ahead of the one at t 12, so the expected text holds only if
    // the timeline sorts by start.
    const Session session = Parsed(
        std::string(kHeader) +
        R"({"seq":2,"t":31,"thread":1,"notify":"device","state":1})"
        "\n"
        R"({"seq":1,"t":12,"thread":1,"call":"TolvexOpenDevice","dur":40,"status":0,"name":""})"
        "\n"
        R"({"seq":3,"t":1000200,"thread":2,"call":"TolvexSendCommand","dur":7,"status":0,"command":{"length":3,"sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},"length":3,"responseSize":260,"reply":{"length":2,"sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}})"
        "\n" +
        RecordWithPan("411111******1111"));
    EXPECT_EQ(
        "session format 1, reader library \"/opt/libTolvex.so\", commands kept as length and hash\n"
        "+0.000012 T1 TolvexOpenDevice(\"\") -> 0 (40 us)\n"
        "+0.000031 T1 notified: device state 1\n"
        "+1.000200 T2 TolvexSendCommand(3 bytes, sha256 ba7816bf8f01...) -> 0, reply 2 bytes, sha256 "
        "ba7816bf8f01... (7 us)\n"
        "+2.500000 T1 TolvexGetCardData() -> 0, swipe: PAN \"411111******1111\" KSN \"\" status 0 (0 us)\n",
        FormatTimeline(session));
    // Notes would be allowed here; a masked PAN and hashed commands just must not count as secret.
    for (const SessionFinding &finding : CheckSession(session))
        EXPECT_FALSE(finding.secret) << finding.text;
}

TEST(SessionTool, CheckFindsWhatMustNotBeSent)
{
    const std::vector<SessionFinding> clearPan =
        CheckSession(Parsed(kHeader + RecordWithPan("4111111111111111")));
    // ASSERT stops the test before element 0 of an empty vector is read.
    ASSERT_EQ(1u, clearPan.size());
    EXPECT_TRUE(clearPan[0].secret);
    EXPECT_EQ("call 4 (TolvexGetCardData) holds a card number in the clear", clearPan[0].text);

    // No events at all: the header's "text" must be enough for the finding.
    const std::vector<SessionFinding> texts =
        CheckSession(Parsed(R"({"format":"tolvex-session","version":1,"commands":"text","target":""})"
                            "\n"));
    ASSERT_EQ(1u, texts.size());
    EXPECT_TRUE(texts[0].secret);
    EXPECT_NE(std::string::npos, texts[0].text.find("can carry keys"));

    // A problem is reported but not secret, so by itself it leaves the session fit to send.
    // kHeader is wrapped in std::string because two character arrays can't be added.
    const std::vector<SessionFinding> problem =
        CheckSession(Parsed(std::string(kHeader) + R"({"t":0,"problem":"cannot load"})"
                                                   "\n"));
    ASSERT_EQ(1u, problem.size());
    EXPECT_FALSE(problem[0].secret);
}

} // namespace
} // namespace tolvexrec

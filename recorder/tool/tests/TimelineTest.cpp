// The session tool's timeline and its check, on small sessions written out here.
#include "Timeline.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvexrec {
namespace {

Session Parsed(const std::string &text)
{
    const SessionParse parsed = ParseSession(text);
    EXPECT_EQ("", parsed.error);
    return parsed.session.value_or(Session{});
}

const char kHeader[] =
    R"({"format":"tolvex-session","version":2,"started":"2027-01-01T22:30:05Z","host":"till-3","process":4242,"proxy":"1.0.0.2","target":"/opt/libTolvex.so","targetSha256":"","commands":"keyed","replies":"keyed","names":"masked"})";

// The lines as a file: each sealed with its sum, each ended by LF.
std::string Sealed(const std::vector<std::string> &lines)
{
    LineSealer sealer;
    std::string file;
    for (const std::string &line : lines)
        file += sealer.Seal(line) + "\n";
    return file;
}

std::string RecordWithPan(const std::string &pan)
{
    CallEvent call;
    call.seq = 4;
    call.startMicros = 2500000;
    call.thread = 1;
    call.function = ReaderFunction::GetCardData;
    call.returnedBeforeSeq = 5;
    TolvexCardData record{};
    std::snprintf(record.PAN, sizeof record.PAN, "%s", pan.c_str());
    call.record = std::make_shared<const TolvexCardData>(record);
    return FormatEvent(call);
}

TEST(SessionTool, TimelineInStartOrderWithSecretsShownAsHashes)
{
    const Session session = Parsed(Sealed(
        {kHeader, R"({"seq":2,"t":31,"thread":1,"notify":"device","state":1})",
         R"({"seq":1,"t":12,"thread":1,"call":"TolvexOpenDevice","dur":40,"status":0,"retSeq":3,"name":""})",
         R"({"seq":3,"t":1000200,"thread":2,"call":"TolvexSendCommand","dur":7,"status":0,"retSeq":4,"command":{"length":3,"hmac":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},"length":3,"responseSize":260,"reply":{"length":2,"hmac":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}})",
         RecordWithPan("411111******1111")}));
    EXPECT_EQ(
        "session format 2, reader library \"/opt/libTolvex.so\", commands kept as keyed\n"
        "+0.000012 T1 TolvexOpenDevice(\"\") -> 0 (40 us)\n"
        "+0.000031 T1 notified: device state 1\n"
        "+1.000200 T2 TolvexSendCommand(3 bytes, hmac ba7816bf8f01...) -> 0, reply 2 bytes, hmac "
        "ba7816bf8f01... (7 us)\n"
        "+2.500000 T1 TolvexGetCardData() -> 0, swipe: PAN \"411111******1111\" KSN \"\" status 0 (0 us)\n",
        FormatTimeline(session));
    for (const SessionFinding &finding : CheckSession(session))
        EXPECT_FALSE(finding.secret) << finding.text;
}

TEST(SessionTool, CheckFindsWhatMustNotBeSent)
{
    const std::vector<SessionFinding> clearPan =
        CheckSession(Parsed(Sealed({kHeader, RecordWithPan("4111111111111111")})));
    ASSERT_EQ(1u, clearPan.size());
    EXPECT_TRUE(clearPan[0].secret);
    EXPECT_EQ("call 4 (TolvexGetCardData) holds a card number in the clear", clearPan[0].text);

    const std::vector<SessionFinding> texts = CheckSession(Parsed(Sealed(
        {R"({"format":"tolvex-session","version":2,"started":"","host":"","process":0,"proxy":"","target":"","targetSha256":"","commands":"text","replies":"text","names":"masked"})"})));
    ASSERT_EQ(1u, texts.size());
    EXPECT_TRUE(texts[0].secret);
    EXPECT_NE(std::string::npos, texts[0].text.find("can carry keys"));

    const std::vector<SessionFinding> problem =
        CheckSession(Parsed(Sealed({kHeader, R"({"t":0,"problem":"cannot load"})"})));
    ASSERT_EQ(1u, problem.size());
    EXPECT_FALSE(problem[0].secret);
}

} // namespace
} // namespace tolvexrec

// The session tool's timeline and its check, on small sessions written out here.
#include "Timeline.h"

#include "RecordItems.h"
#include "SecretCases.h"

#include <gtest/gtest.h>

#include <cstring>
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
         RecordWithPan("411111******1111"),
         R"({"end":true,"t":2600000,"calls":3,"notifications":1,"problems":0,"began":0})"}));
    EXPECT_EQ(
        "session format 2, reader library \"/opt/libTolvex.so\", commands kept as keyed\n"
        "recorded 2027-01-01T22:30:05Z on \"till-3\", process 4242, proxy 1.0.0.2, library sha256 (none "
        "loaded)\n"
        "+0.000012 T1 TolvexOpenDevice(\"\") -> 0 (40 us)\n"
        "+0.000031 T1 notified: device state 1\n"
        "+1.000200 T2 TolvexSendCommand(3 bytes, hmac ba7816bf8f01...) -> 0, reply 2 bytes, hmac "
        "ba7816bf8f01... (7 us)\n"
        "+2.500000 T1 TolvexGetCardData() -> 0, swipe: PAN \"411111******1111\" KSN \"\" status 0 (0 us)\n"
        "+2.600000 end: 3 calls, 1 notifications\n",
        FormatTimeline(session));
    for (const SessionFinding &finding : CheckSession(session))
        EXPECT_FALSE(finding.secret) << finding.text;
}

TEST(SessionTool, CheckFindsWhatMustNotBeSent)
{
    const std::vector<SessionFinding> clearPan = CheckSession(Parsed(Sealed(
        {kHeader,
         R"({"seq":1,"t":12,"thread":1,"call":"TolvexOpenDevice","dur":40,"status":0,"retSeq":2,"name":""})",
         R"({"seq":2,"t":31,"thread":1,"notify":"device","state":1})",
         R"({"seq":3,"t":32,"thread":1,"notify":"card-data","state":1})", RecordWithPan("4111111111111111"),
         R"({"end":true,"t":2600000,"calls":2,"notifications":2,"problems":0,"began":0})"})));
    ASSERT_EQ(1u, clearPan.size());
    EXPECT_TRUE(clearPan[0].secret);
    EXPECT_EQ("call 4 (TolvexGetCardData) holds a card number in the clear", clearPan[0].text);

    const std::vector<SessionFinding> texts = CheckSession(Parsed(Sealed(
        {R"({"format":"tolvex-session","version":2,"started":"","host":"","process":0,"proxy":"","target":"","targetSha256":"","commands":"text","replies":"text","names":"masked"})",
         R"({"end":true,"t":0,"calls":0,"notifications":0,"problems":0,"began":0})"})));
    ASSERT_EQ(1u, texts.size());
    EXPECT_TRUE(texts[0].secret);
    EXPECT_NE(std::string::npos, texts[0].text.find("can carry keys"));

    const std::vector<SessionFinding> problem = CheckSession(
        Parsed(Sealed({kHeader, R"({"t":0,"problem":"cannot load"})",
                       R"({"end":true,"t":0,"calls":0,"notifications":0,"problems":1,"began":0})"})));
    ASSERT_EQ(1u, problem.size());
    EXPECT_FALSE(problem[0].secret);
}

// ---- check's cases: what a session may hold, and what makes it unfit to send ----
// One row a case: the header's keeping of commands, replies and names, one call, whether the file
// ends with its end record, and the finding check must make ("" when the session is clean).

// An encrypted swipe as the proxy writes it at the reader's default level: ciphertext full of digit
// runs, one of them a Luhn-valid 16 digits, and the names masked.
TolvexCardData EncryptedRecord()
{
    TolvexCardData record{};
    std::snprintf(record.CardData, sizeof record.CardData, "%s",
                  "9F3A4111111111111111B27C0012345678901234567EE19028475610293847ABCDEF01");
    std::snprintf(record.Track2, sizeof record.Track2, "%s", "40001234123498761C7D2F0A99887766");
    std::snprintf(record.CardDataMasked, sizeof record.CardDataMasked, "%s",
                  "%B411111******1111^****/**** ***^3012***************?;411111******1111=3012************?");
    std::snprintf(record.MaskedTrack1, sizeof record.MaskedTrack1, "%s",
                  "%B411111******1111^****/**** ***^3012***************?");
    std::snprintf(record.MaskedTrack2, sizeof record.MaskedTrack2, "%s",
                  ";411111******1111=3012************?");
    std::snprintf(record.DUKPTKSN, sizeof record.DUKPTKSN, "%s", "62994900000000200011");
    std::snprintf(record.DeviceSerial, sizeof record.DeviceSerial, "%s", "4111111111111111");
    std::snprintf(record.PAN, sizeof record.PAN, "%s", "411111******1111");
    std::snprintf(record.Month, sizeof record.Month, "%s", "12");
    std::snprintf(record.Year, sizeof record.Year, "%s", "30");
    return record;
}

TolvexCardData RecordWithItem(const std::string &name, const std::string &value)
{
    TolvexCardData record = EncryptedRecord();
    char *bytes = reinterpret_cast<char *>(&record);
    for (const tolvex::RecordItemInfo &item : tolvex::kRecordItems)
        if (item.name == name) {
            std::memset(bytes + item.offset, 0, item.width);
            std::memcpy(bytes + item.offset, value.data(), value.size());
        }
    return record;
}

// The record's 33 items as the delimited text lays them out, with `value` at position `at`.
std::string DelimitedWithItem(size_t at, const std::string &value)
{
    const TolvexCardData record = EncryptedRecord();
    const char *bytes = reinterpret_cast<const char *>(&record);
    std::string text;
    for (size_t i = 0; i < tolvex::kRecordItems.size(); ++i) {
        const tolvex::RecordItemInfo &item = tolvex::kRecordItems[i];
        if (i > 0)
            text += "|";
        if (i == at)
            text += value;
        else if (item.width == 0)
            text += "0";
        else
            text += std::string(bytes + item.offset, strnlen(bytes + item.offset, item.width));
    }
    return text;
}

std::string CardCall(const TolvexCardData &record)
{
    CallEvent call;
    call.seq = 1;
    call.thread = 1;
    call.function = ReaderFunction::GetCardData;
    call.returnedBeforeSeq = 2;
    call.record = std::make_shared<const TolvexCardData>(record);
    return FormatEvent(call);
}

std::string TextCall(const std::string &text)
{
    CallEvent call;
    call.seq = 1;
    call.thread = 1;
    call.function = ReaderFunction::GetCardDataStr;
    call.returnedBeforeSeq = 2;
    call.delimiter = "|";
    call.cardText = text;
    return FormatEvent(call);
}

std::string CommandCall(const std::string &command, const std::string &reply,
                        TextKeeping commands = TextKeeping::Length)
{
    CallEvent call;
    call.seq = 1;
    call.thread = 1;
    call.function = ReaderFunction::SendCommand;
    call.returnedBeforeSeq = 2;
    call.command = DescribeText(command, commands, "");
    call.commandLength = static_cast<int32_t>(command.size());
    call.responseSize = 260;
    call.reply = DescribeText(reply, TextKeeping::Text, "");
    return FormatEvent(call);
}

size_t ItemIndex(const std::string &name)
{
    for (size_t i = 0; i < tolvex::kRecordItems.size(); ++i)
        if (tolvex::kRecordItems[i].name == name)
            return i;
    return 0;
}

TEST(SessionTool, CheckJudgesEachItemByWhatItIs)
{
    struct Case
    {
        const char *what;
        std::string commands, replies, names;
        std::string call;
        bool ended;
        std::string finding;
    };
    const std::string kept = "kept";
    const Case cases[] = {
        {"an encrypted record", "length", "text", "masked", CardCall(EncryptedRecord()), true, ""},
        {"its delimited text", "length", "text", "masked", TextCall(DelimitedWithItem(99, "")), true, ""},
        {"a reply kept as text", "length", "text", "masked", CommandCall("sim swipe 2", "OK swiped"), true,
         ""},
        {"a clear PAN", "length", "text", "masked", CardCall(RecordWithItem("PAN", "4111111111111111")), true,
         "a card number in the clear"},
        {"a PAN with spaces", "length", "text", "masked",
         CardCall(RecordWithItem("EncodeType", "card 4111 1111 1111 1111")), true,
         "a card number in the clear"},
        {"a PAN with dashes in the text", "length", "text", "masked",
         TextCall(DelimitedWithItem(ItemIndex("PAN"), "4111-1111-1111-1111")), true,
         "a card number in the clear"},
        {"a clear track 1", "length", "text", "masked",
         CardCall(RecordWithItem("Track1", "%B4111111111111111^TEST/CARD ONE^3012101000000000123?")), true,
         "a clear track"},
        {"a clear track 2 in the text", "length", "text", "masked",
         TextCall(DelimitedWithItem(ItemIndex("Track2"), ";4111111111111111=3012101000000123?")), true,
         "a clear track"},
        {"track 2 in its hex form", "length", "text", "masked",
         CardCall(RecordWithItem("Track2", "4000123412349876D28121011234567F")), true, "a clear track"},
        {"the hex form in the text's CardData", "length", "text", "masked",
         TextCall(DelimitedWithItem(ItemIndex("CardData"), "4000123412349876D28121011234567F")), true,
         "a clear track"},
        {"discretionary digits in masked track 1", "length", "text", "masked",
         TextCall(DelimitedWithItem(ItemIndex("MaskedTrack1"),
                                    "%B411111******1111^TEST/CARD ONE^301210*********0123?")),
         true, "discretionary digits after the expiry of a masked track"},
        {"discretionary digits in masked track 2", "length", "text", "masked",
         CardCall(RecordWithItem("MaskedTrack2", ";411111******1111=301210******0123?")), true,
         "discretionary digits after the expiry of a masked track"},
        {"a key in a reply", "length", "text", "masked",
         CommandCall("sim version", "key 0123456789ABCDEFFEDCBA9876543210"), true, "what may be a key"},
        {"commands kept as text", "text", "text", "masked",
         CommandCall("sim swipe 2", "OK swiped", TextKeeping::Text), true, "commands are kept as text"},
        {"names kept", "length", "text", kept, CardCall(EncryptedRecord()), true,
         "cardholder names are kept (\"names\":\"kept\"): they are cardholder data"},
        {"no end record", "length", "text", "masked", CardCall(EncryptedRecord()), false,
         "the session has no end record: it is incomplete"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> lines = {
            R"({"format":"tolvex-session","version":2,"started":"","host":"","process":1,"proxy":"","target":"","targetSha256":"","commands":")" +
                c.commands + R"(","replies":")" + c.replies + R"(","names":")" + c.names + R"("})",
            c.call};
        if (c.ended)
            lines.push_back(R"({"end":true,"t":9,"calls":1,"notifications":0,"problems":0,"began":0})");
        const SessionParse parsed = ParseSession(Sealed(lines));
        ASSERT_EQ("", parsed.error) << c.what;
        std::string secrets;
        for (const SessionFinding &finding : CheckSession(*parsed.session))
            if (finding.secret)
                secrets += finding.text + "\n";
        if (c.finding.empty())
            EXPECT_EQ("", secrets) << c.what;
        else
            EXPECT_NE(std::string::npos, secrets.find(c.finding)) << c.what << ": " << secrets;
    }
}

// The secret findings of check over a session holding `call`.
std::string SecretFindings(const std::string &call)
{
    const SessionParse parsed = ParseSession(
        Sealed({kHeader, call, R"({"end":true,"t":9,"calls":1,"notifications":0,"problems":0,"began":0})"}));
    EXPECT_EQ("", parsed.error);
    std::string secrets;
    if (parsed.session)
        for (const SessionFinding &finding : CheckSession(*parsed.session))
            if (finding.secret)
                secrets += finding.text + "\n";
    return secrets;
}

// The shared table (tests/common/SecretCases.h): a file holding the item as the reader sent it, in
// the record or at its place in the delimited text, fails as the table says; one holding what the
// proxy writes of it passes.
TEST(SessionTool, CheckJudgesTheSharedSecretCasesAsTheTableSays)
{
    for (const tolvextest::SecretCase &c : tolvextest::kSecretCases) {
        for (const std::string &call : {CardCall(RecordWithItem(c.item, c.sent)),
                                        TextCall(DelimitedWithItem(ItemIndex(c.item), c.sent))}) {
            const std::string secrets = SecretFindings(call);
            if (*c.finding == '\0')
                EXPECT_EQ("", secrets) << c.what;
            else
                EXPECT_NE(std::string::npos, secrets.find(c.finding)) << c.what << ": " << secrets;
        }
        EXPECT_EQ("", SecretFindings(CardCall(RecordWithItem(c.item, c.written)))) << c.what;
        EXPECT_EQ("", SecretFindings(TextCall(DelimitedWithItem(ItemIndex(c.item), c.written)))) << c.what;
    }
}

TEST(SessionTool, ShowMarksNotificationCallsTheLibraryThreadAndCallsThatNeverReturned)
{
    const Session session = Parsed(Sealed(
        {kHeader, R"({"seq":1,"t":10,"thread":2,"notify":"card-data","state":1})",
         R"({"seq":2,"t":11,"thread":2,"call":"TolvexGetCardDataState","dur":1,"status":0,"retSeq":3,"inNotify":1,"value":1})",
         R"({"seq":3,"t":2000000,"thread":1,"began":"TolvexGetCardData"})",
         R"({"seq":4,"t":2500000,"thread":2,"notify":"device","state":0})",
         R"({"end":true,"t":2600000,"calls":1,"notifications":2,"problems":0,"began":1})"}));
    const std::string shown = FormatTimeline(session);
    EXPECT_NE(std::string::npos,
              shown.find(
                  "+0.000011 T2 (library thread) [in notification 1] TolvexGetCardDataState() -> 0, wrote 1"))
        << shown;
    EXPECT_NE(std::string::npos, shown.find("+2.000000 T1 TolvexGetCardData began and never returned\n"))
        << shown;

    EventFilter onlyThread1;
    onlyThread1.thread = 1;
    EXPECT_EQ(std::string::npos, FormatTimeline(session, onlyThread1).find(" T2 "))
        << FormatTimeline(session, onlyThread1);

    SessionSummary summary;
    for (const SessionEvent &event : session.events)
        summary.Add(event);
    const std::string text = summary.Text(session.complete);
    EXPECT_NE(std::string::npos, text.find("calls: 1\n  TolvexGetCardDataState 1\n")) << text;
    EXPECT_NE(std::string::npos,
              text.find("gaps (1 s or longer without an event): 1\n  from +0.000011 for 1.999989 s"))
        << text;
    EXPECT_NE(std::string::npos, text.find("unplugs (device state to 0): 1\n")) << text;
    EXPECT_NE(std::string::npos, text.find("calls that never returned: 1\n")) << text;
    EXPECT_NE(std::string::npos, text.find("complete: the session ends with its end record")) << text;
    EXPECT_EQ("{\"calls\":1,\"byFunction\":{\"TolvexGetCardDataState\":1},\"notifications\":2,"
              "\"nonZeroStatuses\":[],\"slowCalls\":0,\"slowest\":[],\"unplugs\":1,\"gaps\":1,"
              "\"longestGaps\":[{\"t\":11,\"length\":1999989}],\"problems\":0,\"neverReturned\":[{\"seq\":3,"
              "\"t\":2000000,\"thread\":1,\"function\":\"TolvexGetCardData\"}],\"complete\":true}\n",
              summary.Json(session.complete));

    // From 1 s to 2.4 s: the began line only.
    EventFilter range;
    range.fromMicros = 1000000;
    range.toMicros = 2400000;
    const std::string ranged = FormatTimeline(session, range);
    EXPECT_EQ(std::string::npos, ranged.find("TolvexGetCardDataState")) << ranged;
    EXPECT_EQ(std::string::npos, ranged.find("notified")) << ranged;
    EXPECT_NE(std::string::npos, ranged.find("TolvexGetCardData began and never returned")) << ranged;
}

TEST(SessionTool, DiffComparesWhatRunsMustAgreeOnInStartOrder)
{
    const std::string open =
        R"({"seq":1,"t":12,"thread":1,"call":"TolvexOpenDevice","dur":40,"status":0,"retSeq":3,"name":""})";
    const std::string notified = R"({"seq":2,"t":31,"thread":1,"notify":"device","state":1})";
    const std::string end = R"({"end":true,"t":90,"calls":2,"notifications":1,"problems":0,"began":0})";
    const Session recorded = Parsed(Sealed(
        {kHeader, notified, open,
         R"({"seq":3,"t":50,"thread":1,"call":"TolvexGetDeviceState","dur":1,"status":0,"retSeq":4,"value":1})",
         end}));
    // Another run: other times, durations and threads, the same calls.
    const Session same = Parsed(Sealed(
        {kHeader, R"({"seq":2,"t":77,"thread":3,"notify":"device","state":1})",
         R"({"seq":1,"t":70,"thread":3,"call":"TolvexOpenDevice","dur":9,"status":0,"retSeq":3,"name":""})",
         R"({"seq":3,"t":95,"thread":3,"call":"TolvexGetDeviceState","dur":2,"status":0,"retSeq":4,"value":1})",
         end}));
    EXPECT_EQ(std::vector<std::string>{}, DiffSessions(recorded, same));
    const Session other = Parsed(Sealed(
        {kHeader, notified, open,
         R"({"seq":3,"t":50,"thread":1,"call":"TolvexGetDeviceState","dur":1,"status":0,"retSeq":4,"value":2})",
         end}));
    EXPECT_EQ(
        std::vector<std::string>{
            "event 3: TolvexGetDeviceState() -> 0, wrote 1 | TolvexGetDeviceState() -> 0, wrote 2"},
        DiffSessions(recorded, other));

    EXPECT_EQ(std::vector<std::string>{},
              DiffWithJournal(recorded, {"TolvexOpenDevice(\"\") @1", "TolvexGetDeviceState @1"}));
    EXPECT_EQ(
        (std::vector<std::string>{"event 2: TolvexGetDeviceState | TolvexGetPID @1",
                                  "event 3: (nothing) | TolvexCloseDevice @1",
                                  "the first has 2 calls and notifications, the second 3"}),
        DiffWithJournal(recorded, {"TolvexOpenDevice(\"\") @1", "TolvexGetPID @1", "TolvexCloseDevice @1"}));
}

TEST(SessionTool, AHungCallHoldsTheTimelineBackOnlySoLong)
{
    // Call 1 hangs; the library's thread goes on notifying; the call returns at last.
    std::vector<std::string> lines = {kHeader, R"({"seq":1,"t":5,"thread":1,"began":"TolvexGetCardData"})"};
    const int64_t notifications = TimelineWriter::kWaiting + 10;
    for (int64_t seq = 2; seq < 2 + notifications; ++seq)
        lines.push_back(R"({"seq":)" + std::to_string(seq) + R"(,"t":)" + std::to_string(seq * 10) +
                        R"(,"thread":2,"notify":"card-data","state":1})");
    lines.push_back(
        R"({"seq":1,"t":5,"thread":1,"call":"TolvexGetCardData","dur":5000000,"status":-3,"retSeq":)" +
        std::to_string(2 + notifications) + "}");
    const std::string shown = FormatTimeline(Parsed(Sealed(lines)));
    const size_t began = shown.find("+0.000005 T1 TolvexGetCardData began, not returned yet\n");
    const size_t returned = shown.find("+0.000005 T1 TolvexGetCardData() -> -3 (5000000 us)\n");
    ASSERT_NE(std::string::npos, began) << shown.substr(0, 600);
    ASSERT_NE(std::string::npos, returned);
    EXPECT_LT(began, shown.find("notified"));
    EXPECT_GT(returned, shown.rfind("notified"));

    // Fewer events than that after it: the call line takes the began line's place.
    const std::string few = FormatTimeline(Parsed(Sealed(
        {kHeader, R"({"seq":1,"t":5,"thread":1,"began":"TolvexGetCardData"})",
         R"({"seq":2,"t":20,"thread":2,"notify":"card-data","state":1})",
         R"({"seq":1,"t":5,"thread":1,"call":"TolvexGetCardData","dur":5000000,"status":-3,"retSeq":3})"})));
    EXPECT_EQ(std::string::npos, few.find("began")) << few;
    EXPECT_LT(few.find("TolvexGetCardData() -> -3"), few.find("notified")) << few;
}

} // namespace
} // namespace tolvexrec

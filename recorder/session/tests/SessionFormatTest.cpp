// The session file: its lines round-trip, and every bad file is refused with the line it is on.
#include "Json.h"
#include "Session.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace tolvexrec {
namespace {

const std::string kHeaderLine =
    R"({"format":"tolvex-session","version":2,"started":"2027-01-01T22:30:05Z","host":"till-3","process":4242,"proxy":"1.0.0.2","target":"libTolvex.so","targetSha256":"","commands":"length","replies":"text","names":"masked"})";

// The lines as a file: each sealed with its sum, each ended by LF.
std::string Sealed(const std::vector<std::string> &lines)
{
    LineSealer sealer;
    std::string file;
    for (const std::string &line : lines)
        file += sealer.Seal(line) + "\n";
    return file;
}

TEST(Sha256, PublishedDigests)
{
    EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", Sha256Hex(""));
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", Sha256Hex("abc"));
    // 56 bytes: the length no longer fits the first padded block.
    EXPECT_EQ("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
              Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"));
    // One million bytes are exactly 15625 blocks of 64, so the padding needs a block of its own
    // after the last full one.
    EXPECT_EQ("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
              Sha256Hex(std::string(1000000, 'a')));
}

CallEvent Call(ReaderFunction function)
{
    CallEvent call;
    call.seq = 7;
    call.startMicros = 1234;
    call.durationMicros = 56;
    call.thread = 2;
    call.function = function;
    call.returnedBeforeSeq = 8;
    return call;
}

std::string RoundTrip(const SessionEvent &event)
{
    const SessionParse parsed = ParseSession(Sealed({kHeaderLine, FormatEvent(event)}));
    EXPECT_EQ("", parsed.error);
    if (!parsed.session || parsed.session->events.size() != 1)
        return "(not read back)";
    return FormatEvent(parsed.session->events[0]);
}

TEST(SessionFormat, EveryKindOfEventReadsBackAsWritten)
{
    std::string everyByte;
    for (int byte = 1; byte < 256; ++byte)
        everyByte += static_cast<char>(byte);

    CallEvent open = Call(ReaderFunction::OpenDevice);
    open.deviceName = everyByte;
    CallEvent command = Call(ReaderFunction::SendCommand);
    command.command = DescribeText("sim swipe 2", TextKeeping::Length, "");
    command.commandLength = 11;
    command.responseSize = 260;
    command.reply = DescribeText("OK swiped", TextKeeping::Text, "");
    command.status = -5;
    CallEvent card = Call(ReaderFunction::GetCardData);
    TolvexCardData record{};
    std::strcpy(record.PAN, "411111******1111");
    record.CardSwipeStatus = -2147483647 - 1;
    card.record = std::make_shared<const TolvexCardData>(record);
    card.clearDataMasked = true;
    CallEvent text = Call(ReaderFunction::GetCardDataStr);
    text.delimiter = "\r\n";
    text.cardText = "a\r\nb";
    CallEvent state = Call(ReaderFunction::GetDeviceState);
    state.value = 2;
    CallEvent nullState = Call(ReaderFunction::GetCardDataState);
    nullState.nullArgument = true;
    CallEvent registration = Call(ReaderFunction::DeviceStateChangedNotify);
    registration.callbackSet = false;

    const SessionEvent events[] = {open,
                                   command,
                                   card,
                                   text,
                                   state,
                                   nullState,
                                   registration,
                                   Call(ReaderFunction::CloseDevice),
                                   NotificationEvent{9, 100, 3, NotificationKind::CardDataState, 1},
                                   ProblemEvent{0, "cannot load \"x\""}};
    for (const SessionEvent &event : events)
        EXPECT_EQ(FormatEvent(event), RoundTrip(event));
}

TEST(SessionFormat, LinesArePrintableAscii)
{
    CallEvent open = Call(ReaderFunction::OpenDevice);
    // The length of 6 is given explicitly: three bytes outside printable ASCII, a quote, a
    // backslash and a line feed.
    open.deviceName = std::string("\x01\x7f\xff\"\\\n", 6);
    const std::string line = FormatEvent(open);
    for (const char c : line)
        EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << line;
    EXPECT_NE(std::string::npos, line.find(R"("name":"\u0001\u007F\u00FF\"\\\n")")) << line;
}

TEST(SessionFormat, CommandTextIsKeptOnlyWhenAsked)
{
    EXPECT_FALSE(DescribeText("sim dukpt-key 00112233", TextKeeping::Length, "").text.has_value());
    EXPECT_FALSE(DescribeText("sim dukpt-key 00112233", TextKeeping::Length, "").hmac.has_value());
    EXPECT_EQ("sim dukpt-key 00112233",
              DescribeText("sim dukpt-key 00112233", TextKeeping::Text, "").text.value_or(""));
    EXPECT_EQ(22, DescribeText("sim dukpt-key 00112233", TextKeeping::Length, "").length);
}

TEST(SessionFormat, BadFilesNameTheLineAndWhy)
{
    const std::string goodCall =
        R"({"seq":1,"t":5,"thread":1,"call":"TolvexCloseDevice","dur":1,"status":0,"retSeq":2})";
    const std::string header = Sealed({kHeaderLine});
    const std::string keyedHeader =
        R"({"format":"tolvex-session","version":2,"started":"","host":"","process":1,"proxy":"","target":"","targetSha256":"","commands":"keyed","replies":"keyed","names":"masked"})";
    struct Case
    {
        const char *what;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"empty file", "", "line 1: the file is empty"},
        {"truncated last line", header + goodCall.substr(0, 20),
         "line 2: the line is cut short (no line feed at its end)"},
        {"truncated complete-looking line",
         header + Sealed({goodCall}).substr(0, Sealed({goodCall}).size() - 1),
         "line 2: the line is cut short"},
        {"older version",
         R"({"format":"tolvex-session","version":1,"commands":"hash","target":""})"
         "\n",
         "line 1: session format version 1 is not supported (this reads version 2)"},
        {"newer version",
         R"({"format":"tolvex-session","version":3,"commands":"hash","target":""})"
         "\n",
         "line 1: session format version 3 is not supported (this reads version 2)"},
        {"another format",
         R"({"format":"other","version":2,"commands":"hash","target":""})"
         "\n",
         "line 1: not a session file"},
        {"no header", Sealed({goodCall}), "line 1: the member \"format\" is missing"},
        {"header without its sum", kHeaderLine + "\n", "line 1: the line does not end with its \"sum\""},
        {"header missing a field",
         Sealed(
             {R"({"format":"tolvex-session","version":2,"started":"","host":"","process":1,"proxy":"","target":"","commands":"length","replies":"length","names":"masked"})"}),
         "line 1: the member \"targetSha256\" is missing"},
        {"unknown keeping",
         Sealed(
             {R"({"format":"tolvex-session","version":2,"started":"","host":"","process":1,"proxy":"","target":"","targetSha256":"","commands":"hash","replies":"length","names":"masked"})"}),
         "line 1: \"commands\" is \"length\", \"keyed\" or \"text\", not \"hash\""},
        {"garbage line", Sealed({kHeaderLine, goodCall}) + "hello world\n",
         "line 3: column 1: a line must hold"},
        {"binary garbage", Sealed({kHeaderLine, "{\"call\":\"\x80\"}"}),
         "line 2: column 10: byte 0x80 inside a text"},
        {"unknown member",
         Sealed(
             {kHeaderLine,
              R"({"seq":1,"t":5,"thread":1,"call":"TolvexCloseDevice","dur":1,"status":0,"retSeq":2,"x":1})"}),
         "line 2: unknown member \"x\""},
        {"missing status",
         Sealed({kHeaderLine, R"({"seq":1,"t":5,"thread":1,"call":"TolvexCloseDevice","dur":1,"retSeq":2})"}),
         "line 2: the member \"status\" is missing"},
        {"missing retSeq",
         Sealed({kHeaderLine, R"({"seq":1,"t":5,"thread":1,"call":"TolvexCloseDevice","dur":1,"status":0})"}),
         "line 2: the member \"retSeq\" is missing"},
        {"unknown function", Sealed({kHeaderLine, R"({"seq":1,"call":"TolvexFormat"})"}),
         "line 2: unknown reader function \"TolvexFormat\""},
        {"status out of range",
         Sealed(
             {kHeaderLine,
              R"({"seq":1,"t":5,"thread":1,"call":"TolvexCloseDevice","dur":1,"status":2147483648,"retSeq":2})"}),
         "line 2: the member \"status\" is out of range"},
        {"fraction", Sealed({kHeaderLine, R"({"seq":1.5})"}), "line 2: column 9: only whole numbers"},
        {"number overflow", Sealed({kHeaderLine, R"({"seq":99999999999999999999})"}),
         "line 2: column 26: a number out of range"},
        {"duplicate member", Sealed({kHeaderLine, R"({"seq":1,"seq":2})"}),
         "line 2: column 15: the member \"seq\" appears twice"},
        {"deep nesting", Sealed({kHeaderLine, R"({"a":{"b":{"c":{"d":{"e":{}}}}}})"}),
         "objects nested too deep"},
        {"wide escape", Sealed({kHeaderLine, R"({"call":"\u0100"})"}), "\\u escapes above \\u00FF"},
        {"array", Sealed({kHeaderLine, R"({"seq":[1]})"}),
         "line 2: column 8: expected an object, a text, a whole number, true, false or null"},
        {"exponent", Sealed({kHeaderLine, R"({"seq":1e3})"}),
         "line 2: column 9: only whole numbers are used"},
        {"least int64", Sealed({kHeaderLine, R"({"t":-9223372036854775808})"}),
         "line 2: column 25: a number out of range"},
        {"leading zero", Sealed({kHeaderLine, R"({"seq":01})"}),
         "line 2: column 8: a whole number has no leading zeros"},
        {"tab inside a text", Sealed({kHeaderLine, "{\"call\":\"a\tb\"}"}),
         "line 2: column 11: byte 0x09 inside a text"},
        {"DEL inside a text", Sealed({kHeaderLine, "{\"call\":\"\x7f\"}"}),
         "line 2: column 10: byte 0x7F inside a text"},
        {"raw byte in a name", Sealed({kHeaderLine, "{\"s\xe9q\":1}"}),
         "line 2: column 4: byte 0xE9 inside a text"},
        {"surrogate pair", Sealed({kHeaderLine, R"({"call":"\uD83D\uDE00"})"}),
         "line 2: column 16: texts hold bytes: \\u escapes above \\u00FF are not used"},
        {"unknown escape", Sealed({kHeaderLine, R"({"call":"\x"})"}),
         "line 2: column 11: unknown escape after a backslash: 'x'"},
        {"short \\u escape", Sealed({kHeaderLine, R"({"call":"\u00G0"})"}),
         "line 2: column 14: \\u must be followed by four hex digits"},
        {"object after the object", Sealed({kHeaderLine, R"({"seq":1} {})"}),
         "line 2: column 11: unexpected characters after the object"},
        {"nesting one too deep", Sealed({kHeaderLine, R"({"a":{"b":{"c":{"d":{}}}}})"}),
         "line 2: column 21: objects nested too deep"},
        {"a line break between members", Sealed({kHeaderLine, "{\"seq\":1,\r\"t\":2}"}),
         "line 2: the line ends with CR LF"},
        {"digest not hex",
         Sealed(
             {keyedHeader,
              R"({"seq":1,"t":5,"thread":1,"call":"TolvexSendCommand","dur":1,"status":0,"retSeq":2,"command":{"length":1,"hmac":"zz"},"length":1,"responseSize":9})"}),
         "line 2: in \"command\": \"hmac\" is not 64 lower-case hex digits"},
        {"keyed command without its hmac",
         Sealed(
             {keyedHeader,
              R"({"seq":1,"t":5,"thread":1,"call":"TolvexSendCommand","dur":1,"status":0,"retSeq":2,"command":{"length":1},"length":1,"responseSize":9})"}),
         "line 2: in \"command\": the member \"hmac\" is missing"},
        {"text where the header says length",
         Sealed(
             {kHeaderLine,
              R"({"seq":1,"t":5,"thread":1,"call":"TolvexSendCommand","dur":1,"status":0,"retSeq":2,"command":{"length":3,"text":"abc"},"length":3,"responseSize":9})"}),
         "line 2: in \"command\": a text, though the header says they are kept as length"},
        {"text not matching its length",
         Sealed(
             {kHeaderLine,
              R"({"seq":1,"t":5,"thread":1,"call":"TolvexSendCommand","dur":1,"status":0,"retSeq":2,"length":3,"responseSize":9,"reply":{"length":4,"text":"abd"}})"}),
         "line 2: in \"reply\": the text does not match its length"},
        {"record missing a field",
         Sealed(
             {kHeaderLine,
              R"({"seq":1,"t":5,"thread":1,"call":"TolvexGetCardData","dur":1,"status":0,"retSeq":2,"record":{}})"}),
         "line 2: in \"record\": the member \"CardData\" is missing"},
        {"unknown notification",
         Sealed({kHeaderLine, R"({"seq":1,"t":5,"thread":1,"notify":"battery","state":1})"}),
         "line 2: \"notify\" is \"device\" or \"card-data\""},
        {"neither", Sealed({kHeaderLine, "{}"}), "line 2: neither a \"call\""},
    };
    for (const Case &c : cases) {
        const SessionParse parsed = ParseSession(c.text);
        EXPECT_FALSE(parsed.session.has_value()) << c.what;
        EXPECT_EQ(0u, parsed.error.rfind(c.error.substr(0, c.error.find(':') + 1), 0))
            << c.what << ": " << parsed.error;
        EXPECT_NE(std::string::npos, parsed.error.find(c.error.substr(c.error.find(':') + 2)))
            << c.what << ": " << parsed.error;
    }
}

TEST(SessionLineJson, BlanksAreSpaceAndTabOnly)
{
    // JSON takes CR and LF as blanks too; the session reader refuses CR before parsing, and a line
    // holds no LF, but the line's parser keeps the rule by itself.
    JsonLineParser parser;
    const JsonValue *object = parser.Parse("\t{ \"a\" :\t1 }  ");
    ASSERT_NE(nullptr, object) << parser.Error();
    ASSERT_NE(nullptr, object->Member("a"));
    EXPECT_EQ(1, object->Member("a")->number);
    EXPECT_EQ(nullptr, parser.Parse("{\"a\":1,\n\"b\":2}"));
    EXPECT_EQ("column 8: expected a member name in double quotes", parser.Error());
    EXPECT_EQ(nullptr, parser.Parse("{\"a\":1\r}"));
    EXPECT_EQ("column 7: expected ','", parser.Error());
    EXPECT_EQ(nullptr, parser.Parse("\n{}"));
    EXPECT_EQ("column 1: a line must hold one JSON object, starting with '{'", parser.Error());
}

TEST(SessionFormat, BlanksEscapesAndTheWidestNumbersAreRead)
{
    // Space and tab between the tokens, three objects deep, a NUL byte and a byte above ASCII
    // escaped, a time at the top of int64 and a status at the bottom of int32.
    const std::string line =
        "{ \"seq\" :\t1 , \"t\":9223372036854775807,\"thread\":1,\"call\":\"TolvexOpenDevice\","
        "\"dur\":0,\"status\":-2147483648,\"retSeq\":2,\"name\":\"a\\u0000\\u00e9\\/\" }";
    const std::string keptHeader =
        R"({"format":"tolvex-session","version":2,"started":"","host":"","process":1,"proxy":"","target":"","targetSha256":"","commands":"text","replies":"text","names":"masked"})";
    const std::string reply =
        R"({"seq":3,"t":5,"thread":1,"call":"TolvexSendCommand","dur":1,"status":0,"retSeq":4,"command":{"length":1,"text":"v"},"length":1,"responseSize":9,"reply":{"length":2,"text":"OK"}})";
    const SessionParse parsed = ParseSession(Sealed({keptHeader, line, reply}));
    ASSERT_EQ("", parsed.error);
    ASSERT_EQ(2u, parsed.session->events.size());
    const auto &open = std::get<CallEvent>(parsed.session->events[0]);
    EXPECT_EQ(INT64_MAX, open.startMicros);
    EXPECT_EQ(-2147483647 - 1, open.status);
    EXPECT_EQ(std::string("a\0\xe9/", 4), open.deviceName.value_or(""));
    const auto &command = std::get<CallEvent>(parsed.session->events[1]);
    EXPECT_EQ("OK", command.reply.value_or(ProtectedText{}).text.value_or(""));
}

TEST(SessionFormat, RecordTextMustFitItsField)
{
    CallEvent card = Call(ReaderFunction::GetCardData);
    card.record = std::make_shared<const TolvexCardData>();
    std::string line = FormatEvent(card);
    const std::string wide(256, 'A');
    line.replace(line.find("\"PAN\":\"\""), 8, "\"PAN\":\"" + wide + "\"");
    const SessionParse parsed = ParseSession(Sealed({kHeaderLine, line}));
    EXPECT_EQ("line 2: in \"record\": \"PAN\" does not fit its 256-byte field with its NUL", parsed.error);
}

TEST(SessionFormat, StartOrderFollowsSeqNotTheFileOrder)
{
    // A call's line is written when it returns, after the notifications raised inside it.
    CallEvent open = Call(ReaderFunction::OpenDevice);
    open.seq = 1;
    open.deviceName = "";
    // The notification has the higher sequence number but comes first, as it would in a file.
    const std::vector<SessionEvent> events = {NotificationEvent{2, 10, 1, NotificationKind::DeviceState, 1},
                                              open};
    const std::vector<SessionEvent> ordered = InStartOrder(events);
    // Ends the test on a wrong count, because the next two lines index the vector.
    ASSERT_EQ(2u, ordered.size());
    EXPECT_TRUE(std::holds_alternative<CallEvent>(ordered[0]));
    EXPECT_TRUE(std::holds_alternative<NotificationEvent>(ordered[1]));
}

TEST(Hmac, PublishedVectors)
{
    // RFC 4231, cases 1, 2 and 6 (a key longer than the block).
    EXPECT_EQ("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
              HmacSha256Hex(std::string(20, '\x0b'), "Hi There"));
    EXPECT_EQ("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
              HmacSha256Hex("Jefe", "what do ya want for nothing?"));
    EXPECT_EQ(
        "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
        HmacSha256Hex(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"));
}

TEST(SessionFormat, KeyedTextsHoldNoTextAndMatchOnlyTheirText)
{
    const std::string key = "a key of sixteen bytes or more";
    const ProtectedText keyed = DescribeText("PIN 1234", TextKeeping::Keyed, key);
    EXPECT_EQ(8, keyed.length);
    EXPECT_EQ(HmacSha256Hex(key, "PIN 1234"), keyed.hmac.value_or(""));
    EXPECT_FALSE(keyed.text.has_value());
    EXPECT_TRUE(IsRecordOf(keyed, "PIN 1234", key));
    EXPECT_FALSE(IsRecordOf(keyed, "PIN 1235", key));
    EXPECT_FALSE(IsRecordOf(keyed, "PIN 12345", ""));
    const ProtectedText both = DescribeText("version", TextKeeping::Text, key);
    EXPECT_EQ("version", both.text.value_or(""));
    EXPECT_EQ(HmacSha256Hex(key, "version"), both.hmac.value_or(""));
    EXPECT_FALSE(IsRecordOf(both, "versioN", ""));
}

// A complete session: header, a call with a notification raised inside it, a command, the end.
std::vector<std::string> CleanLines()
{
    return {
        kHeaderLine, R"({"seq":2,"t":31,"thread":1,"notify":"device","state":1})",
        R"({"seq":1,"t":12,"thread":1,"call":"TolvexOpenDevice","dur":40,"status":0,"retSeq":3,"name":"USB reader"})",
        R"({"seq":3,"t":90,"thread":1,"call":"TolvexSendCommand","dur":3,"status":0,"retSeq":4,"command":{"length":7},"length":7,"responseSize":260,"reply":{"length":13,"text":"TolvexSim 1.0"}})",
        R"({"end":true,"t":100,"calls":2,"notifications":1,"problems":0,"began":0})"};
}

TEST(SessionFormat, ACleanSessionIsCompleteAndEndsWithItsEndRecord)
{
    const SessionParse parsed = ParseSession(Sealed(CleanLines()));
    ASSERT_EQ("", parsed.error);
    EXPECT_TRUE(parsed.session->complete);
    ASSERT_EQ(4u, parsed.session->events.size());
    EXPECT_EQ(4242, parsed.session->header.process);
    EXPECT_EQ("till-3", parsed.session->header.host);
    EXPECT_EQ(TextKeeping::Text, parsed.session->header.replies);
    const auto &end = std::get<EndEvent>(parsed.session->events.back());
    EXPECT_EQ(2, end.calls);

    std::vector<std::string> cut = CleanLines();
    cut.pop_back();
    const SessionParse incomplete = ParseSession(Sealed(cut));
    ASSERT_EQ("", incomplete.error);
    EXPECT_FALSE(incomplete.session->complete);
}

TEST(SessionFormat, SealedLinesAreExactlyAsWritten)
{
    LineSealer sealer;
    const std::string header = sealer.Seal(kHeaderLine);
    EXPECT_EQ(kHeaderLine.substr(0, kHeaderLine.size() - 1) + ",\"sum\":\"" +
                  Sha256Hex(kHeaderLine.substr(0, kHeaderLine.size() - 1)).substr(0, 16) + "\"}",
              header);
    const std::string next = sealer.Seal(R"({"t":0,"problem":"x"})");
    EXPECT_EQ(R"({"t":0,"problem":"x","sum":")" +
                  Sha256Hex(header.substr(header.size() - 18, 16) + R"({"t":0,"problem":"x")").substr(0, 16) +
                  "\"}",
              next);
}

TEST(SessionFormat, EveryChangedByteOfATextIsCaught)
{
    const std::string file = Sealed(CleanLines());
    for (const char *quoted : {"\"USB reader\"", "\"TolvexSim 1.0\""}) {
        const std::string text = quoted;
        const size_t at = file.find(text);
        ASSERT_NE(std::string::npos, at);
        // Each byte inside the quotes, with each of its bits flipped in turn.
        for (size_t i = at + 1; i + 1 < at + text.size(); ++i)
            for (const int change : {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}) {
                std::string changed = file;
                changed[i] = static_cast<char>(changed[i] ^ change);
                const SessionParse parsed = ParseSession(changed);
                EXPECT_FALSE(parsed.session.has_value())
                    << "byte " << i << " ^ " << change << " was accepted";
                EXPECT_EQ(0u, parsed.error.rfind("line ", 0)) << parsed.error;
            }
    }
    std::string changed = file;
    changed[file.find("USB reader")] = 'V';
    EXPECT_EQ("line 3: the line's sum does not match: the file was changed after it was written",
              ParseSession(changed).error);
}

TEST(SessionFormat, RemovedAddedOrReorderedLinesBreakTheChain)
{
    const std::vector<std::string> lines = CleanLines();
    const std::string file = Sealed(lines);
    std::vector<std::string> sealed;
    for (size_t at = 0; at < file.size();) {
        const size_t end = file.find('\n', at);
        sealed.push_back(file.substr(at, end - at + 1));
        at = end + 1;
    }
    const std::string swapped = sealed[0] + sealed[2] + sealed[1] + sealed[3] + sealed[4];
    EXPECT_EQ("line 2: the line's sum does not match: the file was changed after it was written",
              ParseSession(swapped).error);
    const std::string removed = sealed[0] + sealed[2] + sealed[3] + sealed[4];
    EXPECT_EQ("line 2: the line's sum does not match: the file was changed after it was written",
              ParseSession(removed).error);
    const std::string added = sealed[0] + sealed[1] + sealed[1] + sealed[2] + sealed[3] + sealed[4];
    EXPECT_EQ("line 3: the line's sum does not match: the file was changed after it was written",
              ParseSession(added).error);
}

TEST(SessionFormat, LineEndsSequenceNumbersAndTheEndRecordAreEnforced)
{
    const std::string call1 =
        R"({"seq":1,"t":5,"thread":1,"call":"TolvexCloseDevice","dur":1,"status":0,"retSeq":2})";
    const std::string call2 =
        R"({"seq":2,"t":6,"thread":1,"call":"TolvexCloseDevice","dur":1,"status":0,"retSeq":3})";
    const std::string call4 =
        R"({"seq":4,"t":7,"thread":1,"call":"TolvexCloseDevice","dur":1,"status":0,"retSeq":5})";
    const std::string end2 = R"({"end":true,"t":9,"calls":2,"notifications":0,"problems":0,"began":0})";
    std::string crlf = Sealed({kHeaderLine, call1});
    crlf.insert(crlf.size() - 1, "\r");
    struct Case
    {
        const char *what;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"CR LF", crlf, "line 2: the line ends with CR LF: session files end their lines with LF alone"},
        {"repeated seq", Sealed({kHeaderLine, call1, call1}), "line 3: seq 1 is repeated"},
        {"a gap", Sealed({kHeaderLine, call1, call4, end2}),
         "line 3: seq 2 is missing (the file jumps from 1 to 4)"},
        {"a gap at the start",
         Sealed({kHeaderLine, call2,
                 R"({"end":true,"t":9,"calls":1,"notifications":0,"problems":0,"began":0})"}),
         "line 2: seq 1 is missing (the file jumps from 0 to 2)"},
        {"a began line after its call",
         Sealed({kHeaderLine, call1, R"({"seq":1,"t":5,"thread":1,"began":"TolvexCloseDevice"})"}),
         "line 3: seq 1 is repeated"},
        {"a began line twice",
         Sealed({kHeaderLine, R"({"seq":1,"t":5,"thread":1,"began":"TolvexCloseDevice"})",
                 R"({"seq":1,"t":5,"thread":1,"began":"TolvexCloseDevice"})"}),
         "line 3: seq 1 is repeated"},
        {"counts that differ", Sealed({kHeaderLine, call1, end2}),
         "line 3: the end record counts 2 calls, the file holds 1"},
        {"a line after the end", Sealed({kHeaderLine, call1, call2, end2, call4}),
         "line 5: a line follows the end record"},
        {"retSeq not after seq",
         Sealed({kHeaderLine,
                 R"({"seq":1,"t":5,"thread":1,"call":"TolvexCloseDevice","dur":1,"status":0,"retSeq":1})"}),
         "line 2: \"retSeq\" is not above \"seq\""},
        {"inNotify not before seq",
         Sealed(
             {kHeaderLine,
              R"({"seq":1,"t":5,"thread":1,"call":"TolvexCloseDevice","dur":1,"status":0,"retSeq":2,"inNotify":1})"}),
         "line 2: \"inNotify\" is not below \"seq\""},
        {"a line longer than 64 KiB",
         Sealed({kHeaderLine, R"({"t":0,"problem":")" + std::string(kLongestLine, 'x') + "\"}"}),
         "line 2: longer than 65536 bytes"},
    };
    for (const Case &c : cases) {
        const SessionParse parsed = ParseSession(c.text);
        EXPECT_FALSE(parsed.session.has_value()) << c.what;
        EXPECT_EQ(c.error, parsed.error.substr(0, c.error.size())) << c.what;
    }
}

TEST(SessionFormat, ABeganLineAndItsLaterCallShareOneSeq)
{
    const SessionParse parsed = ParseSession(Sealed(
        {kHeaderLine, R"({"seq":1,"t":5,"thread":1,"began":"TolvexGetCardData"})",
         R"({"seq":2,"t":6,"thread":2,"notify":"card-data","state":1})",
         R"({"seq":1,"t":5,"thread":1,"call":"TolvexGetCardData","dur":1200000,"status":-3,"retSeq":3})",
         R"({"seq":3,"t":1300000,"thread":2,"began":"TolvexCloseDevice"})",
         R"({"end":true,"t":1400000,"calls":1,"notifications":1,"problems":0,"began":2})"}));
    ASSERT_EQ("", parsed.error);
    EXPECT_TRUE(parsed.session->complete);
    const std::vector<SessionEvent> ordered = InStartOrder(parsed.session->events);
    ASSERT_EQ(4u, ordered.size());
    EXPECT_TRUE(std::holds_alternative<CallEvent>(ordered[0]));
    EXPECT_TRUE(std::holds_alternative<NotificationEvent>(ordered[1]));
    EXPECT_TRUE(std::holds_alternative<BeganEvent>(ordered[2]));
    EXPECT_TRUE(std::holds_alternative<EndEvent>(ordered[3]));
}

TEST(SessionFile, WhatIsNotARegularFileIsRefusedWithoutReadingIt)
{
    const std::string folder = ::testing::TempDir() + "session-files-" + std::to_string(::getpid());
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
    const std::string pipe = folder + "/pipe";
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    struct Case
    {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {folder, "\"" + folder + "\" is a directory, not a session file"},
        {folder + "/none.jsonl",
         "cannot open the session file \"" + folder + "/none.jsonl\": No such file or directory"},
        {pipe, "\"" + pipe + "\" is not a regular file (it is a named pipe)"},
        {"/dev/zero", "\"/dev/zero\" is not a regular file (it is a device)"},
        {"/dev/urandom", "\"/dev/urandom\" is not a regular file (it is a device)"},
    };
    for (const Case &c : cases) {
        const SessionParse parsed = ReadSessionFile(c.path);
        EXPECT_FALSE(parsed.session.has_value()) << c.path;
        EXPECT_EQ(c.error, parsed.error.substr(0, c.error.size())) << c.path;
    }
    const std::string file = folder + "/clean.jsonl";
    {
        std::ofstream out(file, std::ios::binary);
        out << Sealed(CleanLines());
    }
    std::string error;
    const std::unique_ptr<SessionReader> reader = SessionReader::Open(file, error);
    ASSERT_TRUE(reader) << error;
    size_t events = 0;
    while (reader->Next())
        ++events;
    EXPECT_EQ("", reader->Error());
    EXPECT_EQ(4u, events);
    EXPECT_TRUE(reader->Complete());
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace tolvexrec

// The journal of reader-function calls: what each entry says, on which thread, and its bounds.
#include "SimTestSupport.h"

#include <thread>

namespace {

using Journal = SimTest;

// Makes reader calls through the SimTest fixture and reads back what the simulator noted about
// them: the text through JournalTexts, the thread through TolvexSimJournalThread. Index 0 is the
// oldest entry still kept, so the tests depend on an empty journal at the start, and the one that
// loops over several inputs clears it between them. The callback here does nothing; it supplies a
// non-null function pointer, which the journal shows as fn.
void TOLVEX_CALL IgnoreState(int32_t)
{}

TEST_F(Journal, EveryReaderCallIsRecordedInOrderWithItsArgumentsInShort)
{
    TolvexCardData record{};
    char text[TOLVEX_CARD_TEXT_SIZE] = {};
    char response[260] = {};
    int32_t value = 0;

    TolvexDeviceStateChangedNotify(IgnoreState);
    TolvexCardDataStateChangedNotify(nullptr);
    TolvexOpenDevice("");
    TolvexOpenDevice(nullptr);
    TolvexGetDeviceState(&value);
    TolvexGetCardDataState(&value);
    TolvexGetCardData(&record);
    TolvexGetCardDataStr(text, "\r\n");
    TolvexGetCardDataStr(text, nullptr);
    TolvexSendCommand("ver", 3, response, 260);
    // The length 3 cuts the logged command to "ver", while the response size appears as passed, 16
    // here against 260 in the call before.
    TolvexSendCommand("version", 3, response, 16);
    TolvexSendCommand("sim pid 7", 9, response, 260);
    TolvexGetPID(&value);
    TolvexClearBuffer();
    TolvexCloseDevice();

    const std::vector<std::string> expected = {
        "TolvexDeviceStateChangedNotify(fn)",
        "TolvexCardDataStateChangedNotify(null)",
        "TolvexOpenDevice(\"\")",
        "TolvexOpenDevice(null)",
        "TolvexGetDeviceState",
        "TolvexGetCardDataState",
        "TolvexGetCardData",
        "TolvexGetCardDataStr(\"\\r\\n\")",
        "TolvexGetCardDataStr(null)",
        "TolvexSendCommand(\"ver\",3,260)",
        "TolvexSendCommand(\"ver\",3,16)",
        "TolvexSendCommand(\"sim pid 7\",9,260)",
        "TolvexGetPID",
        "TolvexClearBuffer",
        "TolvexCloseDevice",
    };
    EXPECT_EQ(JournalTexts(), expected);
    for (int32_t i = 0; i < TolvexSimJournalCount(); ++i)
        EXPECT_EQ(TolvexSimJournalThread(i), testThread);
}

struct EscapeCase
{
    const char *bytes;
    const char *entry;
};

TEST_F(Journal, TextArgumentsAreEscapedAndCut)
{
    // A hundred characters exceed what an entry quotes: 80 are kept, and the dots that mark the
    // cut stand after the closing quote, so they cannot be taken for part of the argument.
    const std::string longName(100, 'n');
    // CR and LF have short escapes, but TAB comes out as \x09. Bytes from 0x7F up are escaped one
    // by one, so a two-byte UTF-8 letter gives \xC3\xA9.
    const EscapeCase cases[] = {
        {"plain name", "TolvexOpenDevice(\"plain name\")"},
        {"CR\rLF\nTAB\t", "TolvexOpenDevice(\"CR\\rLF\\nTAB\\x09\")"},
        {"say \"hi\" \\o/", "TolvexOpenDevice(\"say \\\"hi\\\" \\\\o/\")"},
        {"\x01\x7F\x80\xC3\xA9\xFF", "TolvexOpenDevice(\"\\x01\\x7F\\x80\\xC3\\xA9\\xFF\")"},
    };
    for (const EscapeCase &c : cases) {
        SCOPED_TRACE(c.entry);
        TolvexSimJournalClear();
        TolvexOpenDevice(c.bytes);
        EXPECT_EQ(JournalTexts(), std::vector<std::string>{c.entry});
    }
    TolvexSimJournalClear();
    TolvexOpenDevice(longName.c_str());
    EXPECT_EQ(JournalTexts(),
              std::vector<std::string>{"TolvexOpenDevice(\"" + std::string(80, 'n') + "\"...)"});
}

TEST_F(Journal, ControlCallsAreNotRecordedButSimCommandsThroughTheReaderAre)
{
    TolvexSimSetProductId(3);
    TolvexSimSwipeSample(1);
    Control("connect");
    EXPECT_EQ(TolvexSimJournalCount(), 0);

    SendCommand("sim connect");
    EXPECT_EQ(JournalTexts(), std::vector<std::string>{"TolvexSendCommand(\"sim connect\",11,260)"});
}

TEST_F(Journal, EntriesNameTheCallingThread)
{
    uint64_t otherThread = 0;
    // Joining before the next call fixes the order: entry 0 belongs to the other thread and entry
    // 1 to this one. A call with a null pointer still leaves an entry.
    std::thread([&] {
        otherThread = TolvexSimCurrentThread();
        TolvexGetPID(nullptr);
    }).join();
    TolvexGetPID(nullptr);

    EXPECT_NE(otherThread, testThread);
    EXPECT_EQ(TolvexSimJournalThread(0), otherThread);
    EXPECT_EQ(TolvexSimJournalThread(1), testThread);
    EXPECT_EQ(TolvexSimJournalThread(2), 0u) << "no such entry";
}

TEST_F(Journal, KeepsOnlyTheLatestHundredThousandEntries)
{
    char text[8];
    // The calls are numbered 0 to 100004. The five oldest, 0 to 4, fall out, so index 0 then means
    // the call with "5".
    for (int i = 0; i < 100005; ++i)
        TolvexGetCardDataStr(text, std::to_string(i).c_str());
    EXPECT_EQ(TolvexSimJournalCount(), 100000);
    EXPECT_EQ(JournalTexts().front(), "TolvexGetCardDataStr(\"5\")");
}

TEST_F(Journal, EntryTextIsCutToTheGivenSize)
{
    TolvexOpenDevice("abc");
    char text[12];
    std::memset(text, 0x5A, sizeof text);
    // A size of 8 holds seven characters and the NUL, and text[8] must keep its 0x5A. With one
    // entry in the journal, index 1 is the first one out of range.
    EXPECT_EQ(TolvexSimJournalEntry(0, text, 8), 0);
    EXPECT_STREQ(text, "TolvexO");
    EXPECT_EQ(text[8], 0x5A);
    EXPECT_EQ(TolvexSimJournalEntry(1, text, sizeof text), TOLVEX_SIM_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(TolvexSimJournalEntry(-1, text, sizeof text), TOLVEX_SIM_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(TolvexSimJournalEntry(0, text, 0), TOLVEX_SIM_STATUS_BAD_ARGUMENT);
}

TEST_F(Journal, ClearEmptiesIt)
{
    TolvexGetPID(nullptr);
    EXPECT_EQ(TolvexSimJournalClear(), 0);
    EXPECT_EQ(TolvexSimJournalCount(), 0);
}

} // namespace

// The report block of one swipe, and the pane's append operation.
#include "CardReport.h"
#include "ConsoleFixture.h"
#include "SampleCard.h"

#include <cstring>

namespace {

using Appends = std::vector<std::string>;

// The "Use Events" box is unchecked, so that loading a swipe into the reader reports nothing by
// itself: only the calls made by the test do.
class CardReportTest : public ConsoleTest
{
protected:
    // The console is a member of the base class, so it already exists here, and SetUp registers
    // the notifications only later.
    CardReportTest() { console.SetUseEvents(false); }
};

// Both parts of the report must reach the pane as a single write, and the library is asked for the
// record first, then for the text.
TEST_F(CardReportTest, FullSwipeGivesEveryRowAndTheTextInOneAppend)
{
    Swipe(SampleRecord(), SAMPLE_ITEMS);
    // Drops whatever loading the swipe left in the journal, so that the check below sees only the
    // calls of ShowCardData.
    TolvexSimJournalClear();

    console.monitor.ShowCardData();

    EXPECT_EQ(console.Appends(), Appends{SAMPLE_BLOCK});
    EXPECT_EQ(JournalFunctions(), (Appends{"TolvexGetCardData", "TolvexGetCardDataStr"}));
}

// A successful call with nothing in the record still gives every row, with its label and an empty
// or zero value. The text part keeps its heading with nothing after it.
TEST_F(CardReportTest, ZeroRecordReadsAsEmptyTextsAndZeros)
{
    Swipe(TolvexCardData{}, {});

    console.monitor.ShowCardData();

    EXPECT_EQ(console.Pane(), std::string(ZERO_RECORD_ROWS) + "TolvexGetCardDataStr:\r\n");
}

struct ReaderIdCase
{
    const char *name;
    int32_t readerId;
    // The whole expected line, label and line break included.
    const char *row;
};

class ReaderIdTest : public CardReportTest, public ::testing::WithParamInterface<ReaderIdCase>
{
};

TEST_P(ReaderIdTest, ShowsDecimalAndHexOfTheSameValue)
{
    TolvexCardData record{};
    record.ReaderID = GetParam().readerId;
    Swipe(record, {});

    console.monitor.ShowCardData();

    // Compares only the start of the pane. The row after ReaderID is included so that a stray
    // character behind the hexadecimal digits would fail the test too.
    const std::string expectedStart =
        std::string("TolvexGetCardData:\r\n") + GetParam().row + "CardSwipeStatus:0\r\n";
    EXPECT_EQ(console.Pane().substr(0, expectedStart.size()), expectedStart);
}

// Hexadecimal takes at least two digits, so 5 gives 05, and shows the 32-bit pattern of a negative
// number, so -1 gives FFFFFFFF. The last value uses eight different digits, which would reveal a
// swapped order.
INSTANTIATE_TEST_SUITE_P(Values, ReaderIdTest,
                         ::testing::Values(ReaderIdCase{"Five", 5, "ReaderID:5,05\r\n"},
                                           ReaderIdCase{"ByteMax", 255, "ReaderID:255,FF\r\n"},
                                           ReaderIdCase{"MinusOne", -1, "ReaderID:-1,FFFFFFFF\r\n"},
                                           ReaderIdCase{"AllDigits", 0x12345678,
                                                        "ReaderID:305419896,12345678\r\n"}),
                         RowName());

TEST_F(CardReportTest, FieldWithoutNulGivesItsWholeWidthAndNothingOfTheNext)
{
    // Every text field full of its own letter, and the integer after the last text field made
    // of printable bytes, so that reading one byte too far would show.
    TolvexCardData record{};
    char letter = 'a';
    // The fields arrive as references to arrays, so sizeof is the full width of each. The fold
    // over the comma runs from left to right, which ties the letters to the argument order:
    // CardData gets 'a', Track1 gets 'c' and Year, the nineteenth, gets 's'.
    const auto fillInRecordOrder = [&letter](auto &...fields) {
        (std::memset(fields, letter++, sizeof fields), ...);
    };
    fillInRecordOrder(record.CardData, record.CardDataMasked, record.Track1, record.Track2, record.Track3,
                      record.MaskedTrack1, record.MaskedTrack2, record.MaskedTrack3, record.Fluxmark,
                      record.EncodeType, record.FluxmarkStatus, record.DUKPTSessionID, record.DeviceSerial,
                      record.DUKPTKSN, record.FirstName, record.LastName, record.PAN, record.Month,
                      record.Year);
    // Four bytes of 0x5A, the letter 'Z', so a read past the end of Year would add a 'Z' to its
    // row. The same number is 1515870810 in decimal.
    record.ReaderID = 0x5A5A5A5A;
    Swipe(record, {});

    console.monitor.ShowCardData();

    // The rows follow the report's order, not the record's, so the letters do not run
    // alphabetically: Year's 's' comes before Month's 'r' and PAN's 'q'. The two card data fields
    // are 768 bytes wide and the other texts 256, and CardData alone is followed by an empty line.
    const std::string expected = "TolvexGetCardData:\r\n"
                                 "ReaderID:1515870810,5A5A5A5A\r\n"
                                 "CardSwipeStatus:0\r\n"
                                 "CardData:" +
                                 std::string(768, 'a') +
                                 "\r\n\r\n"
                                 "CardDataMasked:" +
                                 std::string(768, 'b') +
                                 "\r\n"
                                 "TK1DcdStatus=0,TK2DcdStatus=0,TK3DcdStatus=0\r\n"
                                 "DeviceSerial:" +
                                 std::string(256, 'm') +
                                 "\r\n"
                                 "EncodeType=" +
                                 std::string(256, 'j') +
                                 ",0\r\n"
                                 "DUKPTKSN:" +
                                 std::string(256, 'n') +
                                 "\r\n"
                                 "FirstName:" +
                                 std::string(256, 'o') +
                                 "\r\n"
                                 "LastName:" +
                                 std::string(256, 'p') +
                                 "\r\n"
                                 "Year:" +
                                 std::string(256, 's') +
                                 "\r\n"
                                 "Month:" +
                                 std::string(256, 'r') +
                                 "\r\n"
                                 "PAN:" +
                                 std::string(256, 'q') +
                                 "\r\n"
                                 "DUKPTSessionID:" +
                                 std::string(256, 'l') +
                                 "\r\n"
                                 "Track1Len=0,Track2Len=0,Track3Len=0\r\n"
                                 "MaskedTrack1Len=0,MaskedTrack2Len=0,MaskedTrack3Len=0\r\n"
                                 "Track1:" +
                                 std::string(256, 'c') +
                                 "\r\n"
                                 "Track2:" +
                                 std::string(256, 'd') +
                                 "\r\n"
                                 "Track3:" +
                                 std::string(256, 'e') +
                                 "\r\n"
                                 "Masked Track1:" +
                                 std::string(256, 'f') +
                                 "\r\n"
                                 "Masked Track2:" +
                                 std::string(256, 'g') +
                                 "\r\n"
                                 "Masked Track3:" +
                                 std::string(256, 'h') +
                                 "\r\n"
                                 "Fluxmark:" +
                                 std::string(256, 'i') +
                                 "\r\n"
                                 "FluxmarkLength:0\r\n"
                                 "FluxmarkStatus=" +
                                 std::string(256, 'k') +
                                 ",0\r\n"
                                 "TolvexGetCardDataStr:\r\n";
    EXPECT_EQ(console.Pane(), expected);
}

TEST_F(CardReportTest, LongestTextThatFitsIsShownWhole)
{
    // One byte is left for the closing NUL, which makes 4095 characters the longest text that
    // still ends inside the buffer.
    const std::string longest(TOLVEX_CARD_TEXT_SIZE - 1, 'x');
    Swipe(TolvexCardData{}, {longest.c_str()});

    console.monitor.ShowCardData();

    EXPECT_EQ(console.Pane(),
              std::string(ZERO_RECORD_ROWS) + "TolvexGetCardDataStr:\r\n" + std::string(4095, 'x'));
}

TEST_F(CardReportTest, TextWithoutNulIsReadOnlyToTheEndOfItsBuffer)
{
    // The first 4096 bytes stand for the library's buffer and hold no NUL. The 15 'z' behind them
    // would appear in the result if reading went too far, and the final NUL ends such a read
    // inside this array.
    char text[TOLVEX_CARD_TEXT_SIZE + 16];
    std::memset(text, 'y', TOLVEX_CARD_TEXT_SIZE);
    std::memset(text + TOLVEX_CARD_TEXT_SIZE, 'z', 15);
    text[sizeof text - 1] = '\0';

    // Calls the formatter directly, because only a buffer made here can have known bytes behind
    // it. A null record leaves out the record's part together with its heading.
    EXPECT_EQ(FormatCardReport(nullptr, text), "TolvexGetCardDataStr:\r\n" + std::string(4096, 'y'));
}

// The same limit as in the test above, but through the real call path, with the simulator filling
// the buffer that the report hands to the library.
TEST_F(CardReportTest, LibraryFillingTheWholeBufferIsReadOnlyToItsEnd)
{
    Swipe(TolvexCardData{}, SAMPLE_ITEMS);
    char reply[128] = {};
    ASSERT_EQ(TolvexSimControl("overfill on", reply, sizeof reply), 0) << reply;

    console.monitor.ShowCardData();

    const std::string pane = console.Pane();
    const std::string textStart = std::string(ZERO_RECORD_ROWS) + "TolvexGetCardDataStr:\r\n";
    // Must hold before the subtraction below, which would wrap around if the pane were shorter
    // than the expected start.
    ASSERT_EQ(pane.substr(0, textStart.size()), textStart);
    // Only the length is checked, not the characters: exactly one buffer of 4096 bytes follows the
    // heading.
    EXPECT_EQ(pane.size() - textStart.size(), 4096u);
}

struct FaultCase
{
    const char *name;
    const char *function;
    int32_t fault;
    const char *otherFunction; // also faulted the same way, or null
    std::string expectedBlock;
};

class CardReportFaultTest : public CardReportTest, public ::testing::WithParamInterface<FaultCase>
{
};

// The two library calls are independent: a failure of one removes only its own part, and the other
// part is still shown.
TEST_P(CardReportFaultTest, FailedCallLeavesItsPartOutAndTheBlockIsAppendedOnce)
{
    Swipe(SampleRecord(), SAMPLE_ITEMS);
    // Null in otherFunction means that only one function is faulted, so the loop skips it.
    for (const char *function : {GetParam().function, GetParam().otherFunction}) {
        if (function != nullptr) {
            ASSERT_EQ(TolvexSimSetFault(function, GetParam().fault, 7), 0);
        }
    }
    TolvexSimJournalClear();

    console.monitor.ShowCardData();

    EXPECT_EQ(console.Appends(), Appends{GetParam().expectedBlock});
    // The text is asked for even when the record call has failed, so both names appear in every
    // case.
    EXPECT_EQ(JournalFunctions(), (Appends{"TolvexGetCardData", "TolvexGetCardDataStr"}));
}

// A failing call removes its part with the heading, and when both fail, one empty append remains.
// A call that succeeds but writes nothing keeps its part, which then reads as zeros or as a
// heading without text.
INSTANTIATE_TEST_SUITE_P(
    Faults, CardReportFaultTest,
    ::testing::Values(
        FaultCase{"RecordFails", "TolvexGetCardData", TOLVEX_SIM_FAULT_FAIL, nullptr, SAMPLE_TEXT_PART},
        FaultCase{"TextFails", "TolvexGetCardDataStr", TOLVEX_SIM_FAULT_FAIL, nullptr, SAMPLE_RECORD_ROWS},
        FaultCase{"BothFail", "TolvexGetCardData", TOLVEX_SIM_FAULT_FAIL, "TolvexGetCardDataStr", ""},
        FaultCase{"RecordWrittenNothing", "TolvexGetCardData", TOLVEX_SIM_FAULT_WRITE_NOTHING, nullptr,
                  std::string(ZERO_RECORD_ROWS) + SAMPLE_TEXT_PART},
        FaultCase{"TextWrittenNothing", "TolvexGetCardDataStr", TOLVEX_SIM_FAULT_WRITE_NOTHING, nullptr,
                  std::string(SAMPLE_RECORD_ROWS) + "TolvexGetCardDataStr:\r\n"}),
    RowName());

// Counts by the item's number, so the items must be numbered as they are placed in kRecordItems. A
// forgotten item leaves a 0 and a repeated one gives a 2, and the failure names the item; a number
// outside the table makes at() throw.
TEST(ReportRowsTest, ShowEveryItemOfTheRecordExactlyOnce)
{
    std::vector<int> shown(tolvex::kRecordItems.size(), 0);
    for (const ReportRow &row : ReportRows()) {
        for (const tolvex::RecordItem item : row.items)
            ++shown.at(static_cast<size_t>(item));
    }
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], 1) << tolvex::kRecordItems[i].name;
}

// With neither part to show, the report is empty but is still appended. The expected list
// therefore holds one empty string and is not an empty list.
TEST_F(CardReportTest, NoSwipeLoadedGivesOneEmptyAppend)
{
    console.monitor.ShowCardData();

    EXPECT_EQ(console.Appends(), Appends{""});
}

} // namespace

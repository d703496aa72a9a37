// The reader functions as a program sees them: states, the record and the delimited text of a
// swipe, command replies, and the limits of the caller's buffers.
#include "SimTestSupport.h"

#include <array>
#include <string_view>

// Calls the reader functions as a client program would, and checks the returned status, the bytes
// written and the state left behind. Input is prepared with control commands or a swipe and read
// back through the functions under test. Buffers are often prefilled with a known byte and made
// one byte longer than the size given, so that a missing NUL, an unwanted write or a write past
// the end becomes visible. The function declared here is defined in a C source, so it needs C
// linkage to be found by the linker.
extern "C" int32_t ProductIdSeenFromC(void);

namespace {

using ReaderFunctions = SimTest;

TEST_F(ReaderFunctions, StartClosedAndOpenConnectsUntilClosed)
{
    // Minus one is none of the states, so the comparison below passes only if the call really
    // writes its result.
    DeviceState device = -1;
    EXPECT_EQ(TolvexGetDeviceState(&device), 0);
    EXPECT_EQ(device, TOLVEX_DEVICE_DISCONNECTED);

    EXPECT_EQ(TolvexOpenDevice(""), 0);
    EXPECT_EQ(TolvexGetDeviceState(&device), 0);
    EXPECT_EQ(device, TOLVEX_DEVICE_CONNECTED);

    EXPECT_EQ(TolvexCloseDevice(), 0);
    EXPECT_EQ(TolvexGetDeviceState(&device), 0);
    EXPECT_EQ(device, TOLVEX_DEVICE_DISCONNECTED);
}

TEST_F(ReaderFunctions, WithoutASwipeThereIsNoCardDataAndNothingIsWritten)
{
    TolvexCardData record;
    // Filled with a byte other than zero, so that even an empty string written by a refused call
    // would be noticed.
    std::memset(&record, 0x5A, sizeof record);
    char text[TOLVEX_CARD_TEXT_SIZE];
    std::memset(text, 0x5A, sizeof text);

    EXPECT_EQ(TolvexGetCardData(&record), TOLVEX_SIM_STATUS_NO_CARD_DATA);
    EXPECT_EQ(TolvexGetCardDataStr(text, "|"), TOLVEX_SIM_STATUS_NO_CARD_DATA);
    EXPECT_EQ(record.Track1[0], 0x5A);
    EXPECT_EQ(text[0], 0x5A);
}

TEST_F(ReaderFunctions, ClearBufferDiscardsTheSwipe)
{
    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    CardDataState state = -1;
    EXPECT_EQ(TolvexGetCardDataState(&state), 0);
    EXPECT_EQ(state, TOLVEX_CARD_DATA_READY);

    EXPECT_EQ(TolvexClearBuffer(), 0);
    EXPECT_EQ(TolvexGetCardDataState(&state), 0);
    EXPECT_EQ(state, TOLVEX_CARD_DATA_NOT_READY);
    TolvexCardData record{};
    EXPECT_EQ(TolvexGetCardData(&record), TOLVEX_SIM_STATUS_NO_CARD_DATA);
}

struct DelimiterCase
{
    const char *delimiter;
    const char *expected;
};

TEST_F(ReaderFunctions, ItemsAreJoinedWithTheCallersDelimiter)
{
    ASSERT_EQ(Control("items-hex 41 4243 44").status, 0);
    // The hex items stand for "A", "BC" and "D". A null delimiter acts like an empty one, and a
    // delimiter may be several characters long.
    const DelimiterCase cases[] = {
        {"\r\n", "A\r\nBC\r\nD"}, {"|", "A|BC|D"}, {"", "ABCD"}, {nullptr, "ABCD"}, {"<->", "A<->BC<->D"},
    };
    for (const DelimiterCase &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ReadCardText(c.delimiter), c.expected);
    }
}

TEST_F(ReaderFunctions, ItemBytesPassThroughUnchangedEvenWhenNotUtf8)
{
    // Mixes valid UTF-8 of two and four bytes with FF 80, which is not valid, and the control byte
    // 7F. Any conversion on the way would change at least the invalid pair.
    ASSERT_EQ(Control("items-hex C3A9 FF80 F09F9880 7F").status, 0);
    EXPECT_EQ(ReadCardText("|"), "\xC3\xA9|\xFF\x80|\xF0\x9F\x98\x80|\x7F");
}

TEST_F(ReaderFunctions, LongCardTextIsCutToFitWithItsNul)
{
    // 5000 bytes do not fit in 4096, so 4095 are kept and the NUL takes the last place. The cut is
    // not an error: the status is still 0. The extra byte of the buffer shows whether the write
    // went too far.
    const std::string item(5000, 'x');
    const char *items[] = {item.c_str()};
    ASSERT_EQ(TolvexSimSwipe(nullptr, items, 1), 0);
    char text[TOLVEX_CARD_TEXT_SIZE + 1];
    std::memset(text, 0x5A, sizeof text);
    EXPECT_EQ(TolvexGetCardDataStr(text, "|"), 0);
    EXPECT_EQ(std::strlen(text), 4095u);
    EXPECT_EQ(text[TOLVEX_CARD_TEXT_SIZE], 0x5A) << "wrote past the 4096 bytes";
}

TEST_F(ReaderFunctions, SwipeTakesTheGivenRecordAndItems)
{
    TolvexCardData given{};
    std::strcpy(given.PAN, "4000000000000002");
    given.ReaderID = 42;
    const char *items[] = {"one", "two"};
    ASSERT_EQ(TolvexSimSwipe(&given, items, 2), 0);

    const TolvexCardData record = ReadRecord();
    EXPECT_EQ(TolvexFieldText(record.PAN), "4000000000000002");
    EXPECT_EQ(record.ReaderID, 42);
    EXPECT_EQ(ReadCardText("+"), "one+two");
}

TEST_F(ReaderFunctions, FillCardFillsEveryTextFieldToItsWidthWithoutNul)
{
    ASSERT_EQ(Control("fill-card").status, 0);
    const TolvexCardData record = ReadRecord();
    // Expected start and end of a field that repeats its own name up to its width. PAN, for
    // example, goes 85 times into 256 with one letter left over, so the field ends in "PANP"; a
    // wrong width would shift the tail.
    struct FilledField
    {
        const char *field;
        size_t width;
        const char *head;
        const char *tail;
    };
    const FilledField fields[] = {
        {record.CardData, 768, "CardDataCard", "taCardData"},
        {record.CardDataMasked, 768, "CardDataMask", "rdDataMask"},
        {record.Track1, 256, "Track1Track1", "Track1Trac"},
        {record.Track2, 256, "Track2Track2", "Track2Trac"},
        {record.Track3, 256, "Track3Track3", "Track3Trac"},
        {record.MaskedTrack1, 256, "MaskedTrack1", "Track1Mask"},
        {record.MaskedTrack2, 256, "MaskedTrack2", "Track2Mask"},
        {record.MaskedTrack3, 256, "MaskedTrack3", "Track3Mask"},
        {record.Fluxmark, 256, "FluxmarkFlux", "rkFluxmark"},
        {record.EncodeType, 256, "EncodeTypeEn", "TypeEncode"},
        {record.FluxmarkStatus, 256, "FluxmarkStat", "StatusFlux"},
        {record.DUKPTSessionID, 256, "DUKPTSession", "sionIDDUKP"},
        {record.DeviceSerial, 256, "DeviceSerial", "SerialDevi"},
        {record.DUKPTKSN, 256, "DUKPTKSNDUKP", "SNDUKPTKSN"},
        {record.FirstName, 256, "FirstNameFir", "stNameFirs"},
        {record.LastName, 256, "LastNameLast", "meLastName"},
        {record.PAN, 256, "PANPANPANPAN", "PANPANPANP"},
        {record.Month, 256, "MonthMonthMo", "onthMonthM"},
        {record.Year, 256, "YearYearYear", "arYearYear"},
    };
    for (const FilledField &f : fields) {
        SCOPED_TRACE(f.head);
        // The width is given explicitly because the field has no NUL; a function that looks for
        // one would run on into the next field.
        const std::string_view content(f.field, f.width);
        EXPECT_EQ(content.find('\0'), std::string_view::npos);
        EXPECT_EQ(content.substr(0, std::strlen(f.head)), f.head);
        EXPECT_EQ(content.substr(f.width - std::strlen(f.tail)), f.tail);
    }
    EXPECT_EQ(record.ReaderID, 2147483647);
    // The lowest 32-bit value, written as a subtraction because 2147483648 does not fit in an int
    // and so cannot simply be negated as one.
    EXPECT_EQ(record.CardSwipeStatus, -2147483647 - 1);

    const std::string text = ReadCardText("|");
    // The digits repeat every ten characters, so position 4090 holds a 0 and the last five
    // characters are "01234".
    EXPECT_EQ(text.size(), 4095u);
    EXPECT_EQ(text.substr(0, 12), "012345678901");
    EXPECT_EQ(text.substr(4090), "01234");
}

TEST_F(ReaderFunctions, OverfillWritesEveryByteOfTheBufferAndNoNul)
{
    ASSERT_EQ(Control("items-hex 414243").status, 0);
    ASSERT_EQ(Control("overfill on").status, 0);

    char text[TOLVEX_CARD_TEXT_SIZE + 1];
    // Zeros this time, because the buffer is expected to hold no NUL: memchr would find any byte
    // left unwritten, and the guard byte after the 4096 must still be zero.
    std::memset(text, 0, sizeof text);
    EXPECT_EQ(TolvexGetCardDataStr(text, "|"), 0);
    EXPECT_EQ(std::string_view(text, 5), "ABC##");
    EXPECT_EQ(std::memchr(text, '\0', TOLVEX_CARD_TEXT_SIZE), nullptr);
    EXPECT_EQ(text[TOLVEX_CARD_TEXT_SIZE - 1], '#');
    EXPECT_EQ(text[TOLVEX_CARD_TEXT_SIZE], '\0') << "wrote past the 4096 bytes";

    char response[17];
    std::memset(response, 0, sizeof response);
    EXPECT_EQ(TolvexSendCommand("version", 7, response, 16), 0);
    // The reply has 13 characters, so three # signs fill the 16 bytes. The 17th is the guard, and
    // the explicit length makes the comparison include it.
    EXPECT_EQ(std::string_view(response, 17), std::string_view("TolvexSim 1.0###\0", 17));

    ASSERT_EQ(Control("overfill off").status, 0);
    // Refilled so that the old text and its # signs are gone; the string comparison below then
    // needs a freshly written NUL.
    std::memset(text, 0x5A, sizeof text);
    EXPECT_EQ(TolvexGetCardDataStr(text, "|"), 0);
    EXPECT_STREQ(text, "ABC");
}

struct CommandCase
{
    const char *command;
    int32_t length;
    int32_t responseSize;
    TolvexStatus status;
    const char *reply;
};

TEST_F(ReaderFunctions, SendCommandRepliesWithinTheGivenSizes)
{
    // Connected, so that the reader reads the card the command swipes.
    ASSERT_EQ(TolvexSimSetDeviceState(TOLVEX_DEVICE_CONNECTED), 0);
    // An unknown command still returns 0 and reports the problem in the reply; in this table only
    // the negative length changes the status. A response size of 8 leaves "TolvexS" and a NUL, and
    // a size of 1 just the NUL. "simulate" is treated as an unknown reader command, so the sim
    // prefix has to be a whole word.
    const CommandCase cases[] = {
        {"version", 7, 260, 0, "TolvexSim 1.0"},
        {"VERSION", 7, 260, 0, "TolvexSim 1.0"},
        // Only `length` bytes count, and never more than the text holds.
        {"versionXYZ", 7, 260, 0, "TolvexSim 1.0"},
        {"ver", 50, 260, 0, "ERROR: unknown command 'ver'"},
        {"version", 0, 260, 0, "ERROR: unknown command ''"},
        {"version", 7, 8, 0, "TolvexS"},
        {"version", 7, 1, 0, ""},
        {"ver", -1, 260, TOLVEX_SIM_STATUS_BAD_ARGUMENT, "ERROR: negative command length -1"},
        {"simulate", 8, 260, 0, "ERROR: unknown command 'simulate'"},
        {"sim pid 5", 9, 260, 0, "OK"},
        {"SIM  Swipe 2", 12, 260, 0, "OK"},
        {"sim bogus", 9, 260, 0, "ERROR: unknown simulator command 'bogus'"},
        {"sim swipe 9", 11, 260, 0, "ERROR: no test card '9' (there are 1 to 5)"},
        {"sim", 3, 260, 0, "ERROR: empty command"},
    };
    for (const CommandCase &c : cases) {
        SCOPED_TRACE(c.command);
        char response[261];
        std::memset(response, 0x5A, sizeof response);
        EXPECT_EQ(TolvexSendCommand(c.command, c.length, response, c.responseSize), c.status);
        EXPECT_STREQ(response, c.reply);
    }
    // Shows that "sim pid 5" was carried out and not merely answered with OK, and that no later
    // row changed the value.
    int32_t productId = 0;
    TolvexGetPID(&productId);
    EXPECT_EQ(productId, 5);
}

// The configuration query tells the form and the serial number of the last swipe, and nothing
// while the reader is not connected.
TEST_F(ReaderFunctions, ConfigAnswersTheFormAndTheLastSwipesSerialNumber)
{
    EXPECT_EQ(SendCommand("config").reply, "ERROR: the reader is not connected");
    ASSERT_EQ(TolvexSimSetDeviceState(TOLVEX_DEVICE_CONNECTED), 0);
    EXPECT_EQ(SendCommand("config").reply,
              "dukpt-form=tdes-data-key ksn=FFFF9876543210E00000 key=usable security=encrypting");
    ASSERT_EQ(Control("dukpt-form tdes-pin-variant").status, 0);
    ASSERT_EQ(Control("swipe 1").status, 0);
    ASSERT_EQ(Control("swipe 2").status, 0);
    EXPECT_EQ(SendCommand("CONFIG").reply,
              "dukpt-form=tdes-pin-variant ksn=FFFF9876543210E00002 key=usable security=encrypting");
    // The last usable AES counter: sixteen one bits.
    ASSERT_EQ(Control("dukpt-form aes256").status, 0);
    ASSERT_EQ(Control("dukpt-ksn 1234567890123456FFFE8000").status, 0);
    ASSERT_EQ(Control("swipe 1").status, 0);
    EXPECT_EQ(SendCommand("config").reply,
              "dukpt-form=aes256 ksn=1234567890123456FFFF0000 key=used-up security=encrypting");
    ASSERT_EQ(Control("security clear").status, 0);
    EXPECT_EQ(SendCommand("config").reply,
              "dukpt-form=aes256 ksn=1234567890123456FFFF0000 key=used-up security=clear");
}

TEST_F(ReaderFunctions, HelpListsTheCommandsAsTheirTableWritesThem)
{
    // The whole listing needs a bridge-sized buffer.
    char response[TOLVEX_CARD_TEXT_SIZE] = {};
    ASSERT_EQ(TolvexSendCommand("sim help", 8, response, sizeof response), 0);
    const std::string listing = response;
    EXPECT_EQ(listing.substr(0, 50), "OK reset; connect; disconnect; device-error; swipe");
    EXPECT_NE(listing.find("; dukpt-form tdes-data-key|tdes-data-variant|tdes-pin-variant|aes128|aes256; "),
              std::string::npos)
        << listing;
    EXPECT_EQ(listing.substr(listing.size() - 6), "; help");
}

TEST_F(ReaderFunctions, SendCommandWithoutAResponseBufferIsRefusedAndNotRun)
{
    EXPECT_EQ(TolvexSendCommand("sim pid 9", 9, nullptr, 260), TOLVEX_SIM_STATUS_BAD_ARGUMENT);
    char response[4] = {};
    EXPECT_EQ(TolvexSendCommand("sim pid 9", 9, response, 0), TOLVEX_SIM_STATUS_BAD_ARGUMENT);
    // The product id still has its starting value, so the command was refused before it ran and
    // not just left without a reply.
    int32_t productId = 0;
    TolvexGetPID(&productId);
    EXPECT_EQ(productId, 0x2A11);
}

TEST_F(ReaderFunctions, ReplyHexReplacesTheCannedRepliesUntilCleared)
{
    ASSERT_EQ(Control("reply-hex 4F4B 20 E9 31").status, 0);
    // The literal is split because a hex escape takes in every hex digit that follows: "\xE91"
    // would be read as one escape, not as the byte E9 and the character 1.
    EXPECT_EQ(SendCommand("anything").reply, "OK \xE9"
                                             "1");
    EXPECT_EQ(SendCommand("version").reply, "OK \xE9"
                                            "1");
    // The count includes the two commands above and this one, which is journaled before it is
    // answered. The control call that set the reply is not counted.
    EXPECT_EQ(SendCommand("sim journal-count").reply, "OK 3") << "sim commands still reach the simulator";

    ASSERT_EQ(Control("reply-clear").status, 0);
    EXPECT_EQ(SendCommand("version").reply, "TolvexSim 1.0");
}

TEST_F(ReaderFunctions, NullOutputPointersAreRefused)
{
    // With a card loaded, the card functions have data to give, so the null pointer alone accounts
    // for the refusal.
    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    EXPECT_EQ(TolvexGetDeviceState(nullptr), TOLVEX_SIM_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(TolvexGetCardDataState(nullptr), TOLVEX_SIM_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(TolvexGetCardData(nullptr), TOLVEX_SIM_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(TolvexGetCardDataStr(nullptr, "|"), TOLVEX_SIM_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(TolvexGetPID(nullptr), TOLVEX_SIM_STATUS_BAD_ARGUMENT);
}

TEST_F(ReaderFunctions, CallersInPlainCUseTheSameInterface)
{
    // Differs from the starting value 0x2A11, so the C caller must have read what was set here.
    ASSERT_EQ(TolvexSimSetProductId(0x1234), 0);
    EXPECT_EQ(ProductIdSeenFromC(), 0x1234);
}

} // namespace

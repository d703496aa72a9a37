// What a swipe reports, as a host sees it through the reader functions: the ISO tracks with their
// LRCs, decode statuses, parsed fields, masking, the two security levels, the DUKPT forms with
// their key serial numbers and encrypted data, keys loaded as base or initial keys, reading that
// fails closed, the Fluxmark, and the refusals of cards and settings that cannot be used.
//
// The expected tracks and LRC characters were worked out by hand-written code apart from the
// simulator; the expected cipher texts were made with the openssl command line tool from the
// published keys of each form's first transaction (see EachFormEncryptsUnderItsPublishedKey).
#include "SimTestSupport.h"
#include "TolvexRecordItems.h"

#include <algorithm>
#include <string_view>
#include <thread>

namespace {

// Connected, as a reader must be to read a card.
class SecureReader : public SimTest
{
protected:
    // Runs before each test. The base fixture is set up first and the connected state is set on
    // top of it. The assertion is fatal, so when connecting fails GoogleTest skips the test body,
    // and no swipe is then refused for a reason the test is not about.
    void SetUp() override
    {
        SimTest::SetUp();
        ASSERT_EQ(TolvexSimSetDeviceState(TOLVEX_DEVICE_CONNECTED), 0);
    }
};

// Picks one item out of a record's delimited text by its place, since the text carries no names.
// The place is the name's index in tolvex::kRecordItems, so the name must be listed there and the
// text must be delimited by '|'.
std::string Item(const std::string &delimited, std::string_view name)
{
    size_t index = 0;
    while (index < tolvex::kRecordItems.size() && tolvex::kRecordItems[index].name != name)
        ++index;
    size_t at = 0;
    // Each turn moves just past one more delimiter. With index 2 and the text "a|b|c", at goes 0,
    // 2, 4 and the result is "c".
    while (index-- > 0)
        at = delimited.find('|', at) + 1;
    // For the last item find returns npos, and substr cuts the oversized length down to the end of
    // the text, so no trailing delimiter is needed.
    return delimited.substr(at, delimited.find('|', at) - at);
}

// One sample card with all that a swipe of it should report. The clear-reading and the encrypting
// test share these rows: the first compares the clear tracks directly, the second uses them for
// the expected lengths.
struct DeckCase
{
    // Counts from 1. It selects the sample to swipe, and number - 1 indexes the masked PAN list of
    // the encrypting test, so rows must stay numbered without gaps.
    int number;
    // A track as read includes its start sentinel, its end sentinel '?' and the LRC character
    // after that. An empty string stands for a track the card does not have.
    const char *track1;
    const char *track2;
    const char *track3;
    // The masked form keeps the sentinels, the name and the expiry, and stars what follows the
    // expiry. It stops at '?', so it is one character shorter than the track as read.
    const char *maskedTrack1;
    const char *maskedTrack2;
    const char *maskedTrack3;
    // For tracks 1 to 3 in order: 0 for a track that read well, 1 for an empty one, 2 for one
    // whose LRC does not match.
    int32_t decodeStatus[3];
    // Holds only what the card itself causes. The test that reads in the clear adds the "not
    // encrypted" bit, so card 5 gives 1 | 2 = 3 there and plain 1 from an encrypting reader.
    int32_t swipeStatus;
    const char *pan;
    const char *lastName;
    const char *firstName;
    const char *year;
    const char *month;
};

// On card 1, track 2 has 16 characters after '=': the expiry 3012 stays and the other 12 become
// stars. On track 1 the same part is 19 characters long, which leaves 15 stars. The 15-digit PAN
// of card 3 has five hidden digits where the 16-digit ones have six.
const DeckCase kDeck[] = {
    {1,
     "%B4111111111111111^TEST/CARD ONE^3012101000000000123?$",
     ";4111111111111111=3012101000000123?<",
     "",
     "%B411111******1111^TEST/CARD ONE^3012***************?",
     ";411111******1111=3012************?",
     "",
     {0, 0, 1},
     0,
     "4111111111111111",
     "TEST",
     "CARD ONE",
     "30",
     "12"},
    {2,
     "%B5555555555554444^TEST/CARD TWO^2906201000000000123?'",
     ";5555555555554444=2906201000000123?7",
     ";015555555555554444==000000000000000000000000000000?5",
     "%B555555******4444^TEST/CARD TWO^2906***************?",
     ";555555******4444=2906************?",
     ";**555555******4444==******************************?",
     {0, 0, 0},
     0,
     "5555555555554444",
     "TEST",
     "CARD TWO",
     "29",
     "06"},
    {3,
     "%B378282246310005^TEST/CARD THREE^3101101000000000123?;",
     ";378282246310005=3101101000000123?9",
     "",
     "%B378282*****0005^TEST/CARD THREE^3101***************?",
     ";378282*****0005=3101************?",
     "",
     {0, 0, 1},
     0,
     "378282246310005",
     "TEST",
     "CARD THREE",
     "31",
     "01"},
    // No track 1: no name, the rest from track 2.
    {4,
     "",
     ";4012888888881881=2811101000000123?4",
     "",
     "",
     ";401288******1881=2811************?",
     "",
     {1, 0, 1},
     0,
     "4012888888881881",
     "",
     "",
     "28",
     "11"},
    // Track 2 ends with '<' where its LRC is '=': the account comes from track 1.
    {5,
     "%B6011111111111117^TEST/BAD LRC^3205101000000000123?O",
     ";6011111111111117=3205101000000123?<",
     "",
     "%B601111******1117^TEST/BAD LRC^3205***************?",
     ";601111******1117=3205************?",
     "",
     {0, 2, 1},
     1,
     "6011111111111117",
     "TEST",
     "BAD LRC",
     "32",
     "05"},
};

// Goes through the whole deck with encryption off, the one setting here in which the clear tracks
// and the full PAN can be compared with the table.
TEST_F(SecureReader, DeckCardsReadAsTheirStripesAreEncodedByAReaderThatDoesNotEncrypt)
{
    // Needed because the fixture's reader encrypts unless told otherwise, as the next test shows
    // by swiping without any security command.
    ASSERT_EQ(Control("security clear").status, 0);
    for (const DeckCase &card : kDeck) {
        SCOPED_TRACE(card.number);
        ASSERT_EQ(TolvexSimSwipeSample(card.number), 0);
        const TolvexCardData record = ReadRecord();
        EXPECT_EQ(TolvexFieldText(record.Track1), card.track1);
        EXPECT_EQ(TolvexFieldText(record.Track2), card.track2);
        EXPECT_EQ(TolvexFieldText(record.Track3), card.track3);
        EXPECT_EQ(TolvexFieldText(record.MaskedTrack1), card.maskedTrack1);
        EXPECT_EQ(TolvexFieldText(record.MaskedTrack2), card.maskedTrack2);
        EXPECT_EQ(TolvexFieldText(record.MaskedTrack3), card.maskedTrack3);
        // The joined masked field is the three masked tracks back to back with no separator, so a
        // missing track simply adds nothing.
        EXPECT_EQ(TolvexFieldText(record.CardDataMasked),
                  std::string(card.maskedTrack1) + card.maskedTrack2 + card.maskedTrack3);
        // The lengths are checked apart from the text because they are separate fields of the
        // record. For a clear track the length counts the LRC character too: 36 for track 2 of
        // card 1.
        EXPECT_EQ(record.Track1Len, static_cast<int32_t>(std::strlen(card.track1)));
        EXPECT_EQ(record.Track2Len, static_cast<int32_t>(std::strlen(card.track2)));
        EXPECT_EQ(record.Track3Len, static_cast<int32_t>(std::strlen(card.track3)));
        EXPECT_EQ(record.MaskedTrack1Len, static_cast<int32_t>(std::strlen(card.maskedTrack1)));
        EXPECT_EQ(record.MaskedTrack2Len, static_cast<int32_t>(std::strlen(card.maskedTrack2)));
        EXPECT_EQ(record.MaskedTrack3Len, static_cast<int32_t>(std::strlen(card.maskedTrack3)));
        EXPECT_EQ(record.TK1DcdStatus, card.decodeStatus[0]);
        EXPECT_EQ(record.TK2DcdStatus, card.decodeStatus[1]);
        EXPECT_EQ(record.TK3DcdStatus, card.decodeStatus[2]);
        EXPECT_EQ(record.CardSwipeStatus, card.swipeStatus | 2); // not encrypted
        // A clear read leaves the encrypted block and the key serial number empty, so a host
        // cannot take an old key serial number for this swipe's.
        EXPECT_EQ(TolvexFieldText(record.CardData), "");
        EXPECT_EQ(TolvexFieldText(record.DUKPTKSN), "");
        EXPECT_EQ(TolvexFieldText(record.PAN), card.pan);
        EXPECT_EQ(TolvexFieldText(record.LastName), card.lastName);
        EXPECT_EQ(TolvexFieldText(record.FirstName), card.firstName);
        EXPECT_EQ(TolvexFieldText(record.Year), card.year);
        EXPECT_EQ(TolvexFieldText(record.Month), card.month);
        // The same device whatever the card.
        EXPECT_EQ(TolvexFieldText(record.DeviceSerial), "B32A1F07");
        EXPECT_EQ(TolvexFieldText(record.DUKPTSessionID), "5A3C9E0177B2D4F1");
        EXPECT_EQ(record.ReaderID, 1);
    }
}

// The same deck from an encrypting reader: the tracks only encrypted, each on its own, their
// lengths those of the tracks as read; the PAN masked; the masked tracks as before.
TEST_F(SecureReader, AnEncryptingReaderSendsNoClearTrackAndNoClearPan)
{
    // In the order of kDeck, because it is indexed by card number - 1.
    const char *maskedPans[] = {"411111******1111", "555555******4444", "378282*****0005", "401288******1881",
                                "601111******1117"};
    for (const DeckCase &card : kDeck) {
        SCOPED_TRACE(card.number);
        ASSERT_EQ(TolvexSimSwipeSample(card.number), 0);
        const TolvexCardData record = ReadRecord();
        const char *tracks[] = {card.track1, card.track2, card.track3};
        const std::string_view fields[] = {TolvexFieldText(record.Track1), TolvexFieldText(record.Track2),
                                           TolvexFieldText(record.Track3)};
        // These are the lengths before padding and before hex coding. A host needs them to cut the
        // zero padding off after decrypting.
        const int32_t lengths[] = {record.Track1Len, record.Track2Len, record.Track3Len};
        for (int i = 0; i < 3; ++i) {
            const size_t length = std::strlen(tracks[i]);
            // Track 2 of card 1 has 36 characters, which pad to 5 blocks of 8 bytes, or 80 hex
            // digits, while the reported length stays 36. An empty track gives (0 + 7) / 8 = 0
            // blocks and so an empty field.
            EXPECT_EQ(lengths[i], static_cast<int32_t>(length));
            // Hex of the track zero-padded to whole 8-byte blocks.
            EXPECT_EQ(fields[i].size(), (length + 7) / 8 * 16) << fields[i];
            EXPECT_EQ(fields[i].find_first_not_of("0123456789ABCDEF"), std::string_view::npos);
        }
        EXPECT_EQ(TolvexFieldText(record.PAN), maskedPans[card.number - 1]);
        EXPECT_EQ(TolvexFieldText(record.MaskedTrack2), card.maskedTrack2);
        EXPECT_EQ(record.CardSwipeStatus, card.swipeStatus);
        // Reads the same swipe a second time, now as one text, so the searches below cover every
        // item in it and not only the fields compared above.
        const std::string text = ReadCardText("|");
        EXPECT_EQ(text.find(card.pan), std::string::npos) << text;
        // Masking leaves the first six digits visible, so a run of seven is the shortest prefix
        // that would show a leak. The search for the full PAN alone would miss a PAN that was cut
        // short.
        EXPECT_EQ(text.find(std::string(card.pan).substr(0, 7)), std::string::npos) << text;
    }
}

// The expected output of one DUKPT form for the first swipe of card 1 after a reset.
struct FormCase
{
    // The name as the dukpt-form command takes it.
    const char *form;
    // The key serial number after one swipe, hence the counter 1 at its end. It has 20 hex digits
    // in the TDES forms and 24 in the AES forms.
    const char *ksn;
    // Track 2 encrypted on its own: 36 characters fill 40 bytes in 8-byte blocks, or 80 hex
    // digits, and 48 bytes in 16-byte blocks, or 96 digits.
    const char *track2;
    // Tracks 1 and 2 encrypted as one message, not the two track fields joined. For card 1 that is
    // 54 + 36 = 90 bytes, padded once at the end to 96, or 192 hex digits with either block size.
    const char *cardData;
};

TEST_F(SecureReader, EachFormEncryptsUnderItsPublishedKey)
{
    // openssl enc -des-ede-cbc (or -aes-128-cbc, -aes-256-cbc) -nopad with a zero IV over card 1's
    // track 2 and over its track 1 and 2, zero-padded to whole blocks, under the published key of
    // the form's first transaction under its public test key:
    //   tdes-data-key     448D3F076D8304036A55A3D7E0055A78
    //   tdes-data-variant 042666B4917BCFA368DE9628D0C67BC9
    //   tdes-pin-variant  042666B49184CF5C68DE9628D0397B36
    //   aes128            A35C412EFD41FDB98B69797C02DCD08F (the supplement's working key)
    //   aes256            71EB36C9A6B7F801D1D1700C29741FC5A5C4E9B45D742DA7AF6992B8AA29AF58
    const FormCase cases[] = {
        {"tdes-data-key", "FFFF9876543210E00001",
         "4BA6C791EB7DC3EFBFDF8F6924F4572796CE359AE95FFEE0E611E95D2E3B4601FE4B980493B42B0A",
         "ECBB7C78E7534E023A84949C2D9CEA0DD9F462E9BD647181CA864D06EAD01CBC09B7E0E1B9A4F622E34B5808"
         "8BB7F090F98611A3E60A976CCEFD09614026880A857EC761FA445672C6092ACDBDF9F84D1EDA298CBFAECF32"
         "72C3CAEE1B8379C7"},
        {"tdes-data-variant", "FFFF9876543210E00001",
         "BBA69A5DA6A1D2B877F009ED0459F6E09628A20AFF494743FD21893B158D3E4914CC98B5D61D7C6B",
         "CBF1A03BCE53E9BFF5FE383532D9B744FE65AFB55646171605D6480C43AF92460CD0091BC93954CD6D6797AD"
         "32542AF3BB147CD080A8AE5D683623BFC2B47F2FA671228F253F9DCF9F4D48D65DD041005D97CB6730FAC326"
         "80AD11BC4F8B7E10"},
        {"tdes-pin-variant", "FFFF9876543210E00001",
         "037220CCD77B773BD8FF59A529F237BCE8C68918F1359B166EC1034B9F2A2A4A989ED27823446526",
         "16FD1B56415D160E61EC5EA9F04790174A5F5140B169E7F58E9EEA4334E852C6EA1C2C678A029FB127E46CBE"
         "494604FB784F6863538B5BAEA1C92FD1C6275EB7A373E546C6F5F53C4178CAA397234ACE8294E5477D230793"
         "7CE64E58BFC09721"},
        {"aes128", "123456789012345600000001",
         "20D4F3288E705B8538DCB571F66E4356B13FCD9FC3FB1D569A7D403E1A2C746A47EED3976F6375A5FE07B281"
         "7DDD2468",
         "8B4D8C10BAB4E7BF74949A8BF08B68A4E392F3683B1009E4B3DAA2A6E22BBD85EB4432800FD24B9751FAA73C"
         "FE9EA4C238566DB5FC07A98695A22EA3812A38803349D98C4DFC51BF2619FC622A9C545F3C6A60B63F7B79A1"
         "CDBB32C060D14DFB"},
        {"aes256", "123456789012345600000001",
         "077A2B422E863089237FCBD91C1B2DE26F4F6063763302B88C59E3B19A10E70DDB5C153BA7840258710FA1DA"
         "A5A41BAA",
         "AA0F666630E05B9965C792AE11C020D47E68F238F0A79E9DABA93F7852FF99BC50681FC622B3396F777BCA2E"
         "AFE6283672739CAE14805779148828CCC901BEFD528FE535220A5A761CE16AA6E1DCC4A12F19CA16BD55BB2B"
         "80230794ADE163B5"},
    };
    for (const FormCase &c : cases) {
        SCOPED_TRACE(c.form);
        // Puts the counter back to its start for each form. The TDES forms share one key and
        // counter, so without the reset the second case would encrypt at counter 2 and miss its
        // expected text.
        TolvexSimReset();
        // The reset comes after the fixture's SetUp, so the connection is made again here instead
        // of being relied on.
        ASSERT_EQ(TolvexSimSetDeviceState(TOLVEX_DEVICE_CONNECTED), 0);
        ASSERT_EQ(Control(std::string("dukpt-form ") + c.form).status, 0);
        ASSERT_EQ(TolvexSimSwipeSample(1), 0);
        const TolvexCardData record = ReadRecord();
        EXPECT_EQ(TolvexFieldText(record.DUKPTKSN), c.ksn);
        EXPECT_EQ(TolvexFieldText(record.Track2), c.track2);
        EXPECT_EQ(TolvexFieldText(record.CardData), c.cardData);
        // Card 1 has no track 3, and an empty track must stay empty and not turn into a block of
        // encrypted padding.
        EXPECT_EQ(TolvexFieldText(record.Track3), "");
        EXPECT_EQ(record.CardSwipeStatus, 0);
    }
}

// Follows one reader through two switches: between TDES forms the key and counter carry on, while
// a switch to AES starts afresh.
TEST_F(SecureReader, AFormSwitchedBetweenSwipesAppliesFromTheNextSwipe)
{
    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    // Made while a swipe is still unread. The reply shows the counter already at 1 from that
    // swipe, and the same check value as in the default form, because the base key has not
    // changed.
    const ControlResult switched = Control("dukpt-form tdes-data-variant");
    EXPECT_EQ(switched.reply, "OK form tdes-data-variant, KSN FFFF9876543210E00001 key check value "
                              "08D7B4 - PUBLIC TEST KEY: anyone can decrypt this data, never use it "
                              "for real cards");
    // The swipe waiting to be read is the one the reader made in its form then.
    EXPECT_EQ(TolvexFieldText(ReadRecord().CardData).substr(0, 16), "ECBB7C78E7534E02");
    // The second swipe takes counter 2 although it is the first one in the new form.
    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    EXPECT_EQ(TolvexFieldText(ReadRecord().DUKPTKSN), "FFFF9876543210E00002");

    // Another key shape starts from that form's own test key and first key serial number.
    EXPECT_EQ(Control("dukpt-form AES128").reply,
              "OK form aes128, KSN 123456789012345600000000 key check value ED6429 - PUBLIC TEST "
              "KEY: anyone can decrypt this data, never use it for real cards");
    // The same opening digits as the aes128 case of EachFormEncryptsUnderItsPublishedKey, so this
    // swipe used counter 1 even though two TDES swipes came before it.
    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    EXPECT_EQ(TolvexFieldText(ReadRecord().Track2).substr(0, 16), "20D4F3288E705B85");
}

TEST_F(SecureReader, EverySwipeMovesTheKeySerialNumberOneUsableStep)
{
    // The cards swiped are 2, 3 and 4, so the step cannot depend on the card. The expected serial
    // number is built by appending one digit, which works only while the count stays below 10.
    for (int swipe = 1; swipe <= 3; ++swipe) {
        ASSERT_EQ(TolvexSimSwipeSample(swipe % 5 + 1), 0);
        EXPECT_EQ(TolvexFieldText(ReadRecord().DUKPTKSN), "FFFF9876543210E0000" + std::to_string(swipe));
    }
    // The key serial number set by command, and the one the next swipe must report.
    struct Step
    {
        const char *from;
        const char *to;
    };
    // 3FF, 7FE and 1FF400 have ten one bits: the counters after them with more are skipped.
    for (const Step &step : {Step{"FFFF9876543210E003FF", "FFFF9876543210E00400"},
                             Step{"FFFF9876543210E007FE", "FFFF9876543210E00800"},
                             Step{"FFFF9876543210FFF400", "FFFF9876543210FFF800"}}) {
        // The command sets the last counter used, not the next one. From 7FE the following value,
        // 7FF, has eleven one bits, so the swipe lands on 800.
        ASSERT_EQ(Control(std::string("dukpt-ksn ") + step.from).status, 0);
        ASSERT_EQ(TolvexSimSwipeSample(1), 0);
        EXPECT_EQ(TolvexFieldText(ReadRecord().DUKPTKSN), step.to);
    }
}

TEST_F(SecureReader, AUsedUpCounterReadsMaskedDataOnlyAndSaysSo)
{
    // 1FF800 is the last usable counter.
    ASSERT_EQ(Control("dukpt-ksn FFFF9876543210FFF400").status, 0);
    // This swipe still succeeds and takes the last counter, so running out shows only from the
    // next swipe on.
    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    EXPECT_EQ(TolvexFieldText(ReadRecord().DUKPTKSN), "FFFF9876543210FFF800");
    EXPECT_NE(Control("dukpt").reply.find("counter used up: swipes are read masked only"), std::string::npos);
    // Two swipes, to show that the reader stays in this state and does not wrap round to a counter
    // it has used.
    for (int swipe = 0; swipe < 2; ++swipe) {
        ASSERT_EQ(TolvexSimSwipeSample(1), 0);
        const TolvexCardData record = ReadRecord();
        EXPECT_EQ(record.CardSwipeStatus, 2 | 4); // not encrypted: the counter is used up
        for (std::string_view empty : {TolvexFieldText(record.CardData), TolvexFieldText(record.DUKPTKSN),
                                       TolvexFieldText(record.Track1), TolvexFieldText(record.Track2)})
            EXPECT_EQ(empty, "");
        // The swipe itself is not lost: the masked data are still there.
        EXPECT_EQ(TolvexFieldText(record.MaskedTrack2), ";411111******1111=3012************?");
        // The PAN stays masked here. A status with the "not encrypted" bit therefore does not by
        // itself mean clear data: only the clear security setting gives the full PAN.
        EXPECT_EQ(TolvexFieldText(record.PAN), "411111******1111");
        // The same status through the delimited text: 2 | 4 = 6.
        EXPECT_EQ(Item(ReadCardText("|"), "CardSwipeStatus"), "6");
    }
}

// Takes the reader through its test key, a key of the user's own, an injected initial key and
// back, checking each reply and then what the journal kept.
TEST_F(SecureReader, KeySettingsReportTheCheckValueAndNeverTheKey)
{
    EXPECT_EQ(Control("dukpt").reply,
              "OK KSN FFFF9876543210E00000 key check value 08D7B4 - PUBLIC TEST KEY: anyone can "
              "decrypt this data, never use it for real cards");
    const char *ownKey = "00112233445566778899AABBCCDDEEFF";
    // Goes through SendCommand with the "sim " prefix, not through Control, because the journal
    // check below looks at TolvexSendCommand entries.
    const ControlResult set = SendCommand(std::string("sim dukpt-key ") + ownKey);
    // The reply for a key of one's own has no PUBLIC TEST KEY warning. That warning appears only
    // when the simulator recognises the key as its test key or as one made from it.
    EXPECT_EQ(set.reply, "OK KSN FFFF9876543210E00000 key check value FB0975");
    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    // The card, the form and the counter are those of the first published case, so only the new
    // key can make the cipher text differ.
    EXPECT_NE(TolvexFieldText(ReadRecord().CardData).substr(0, 16), "ECBB7C78E7534E02");

    // The initial key of FFFF9876543210E00000 under the test key, loaded as a key-injection
    // facility would: the same swipes as from the test key itself, and recognised as such.
    const ControlResult injected =
        SendCommand("sim dukpt-init 6AC292FAA1315B4D858AB3A3D7D5933A FFFF9876543210E00000");
    EXPECT_EQ(injected.reply, "OK KSN FFFF9876543210E00000 initial key check value AF8C07 - PUBLIC "
                              "TEST KEY: anyone can decrypt this data, never use it for real cards");
    // The serial number was loaded with counter 0, so this swipe uses counter 1 and must give the
    // first published cipher text again.
    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    EXPECT_EQ(TolvexFieldText(ReadRecord().CardData).substr(0, 16), "ECBB7C78E7534E02");
    // A device that holds only an initial key cannot move to another device's serial number.
    EXPECT_EQ(Control("dukpt-ksn FFFF9876543210E00000").reply,
              "ERROR: the device holds an initial key, not a base derivation key: give the key "
              "serial number with dukpt-init, or a key with dukpt-key");

    std::vector<std::string> journal;
    for (const std::string &entry : JournalTexts())
        if (entry.rfind("TolvexSendCommand", 0) == 0)
            journal.push_back(entry);
    // Exactly the two commands that carried a key. The number after the text in each entry is the
    // length of the command as sent, key included: 14 + 32 = 46, and 15 + 32 + 1 + 20 = 68.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0], "TolvexSendCommand(\"sim dukpt-key <key not journalled>\",46,260)");
    EXPECT_EQ(journal[1], "TolvexSendCommand(\"sim dukpt-init <key not journalled>\",68,260)");

    // A base key has to be back in place before dukpt-ksn is accepted again. Setting the counter
    // to 0 after that makes the swipe below repeat the first published transaction.
    ASSERT_EQ(Control("dukpt-key test").status, 0);
    ASSERT_EQ(Control("dukpt-ksn FFFF9876543210E00000").status, 0);
    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    EXPECT_EQ(TolvexFieldText(ReadRecord().CardData).substr(0, 16), "ECBB7C78E7534E02");
}

TEST_F(SecureReader, AnAesDeviceTakesItsInitialKeyDirectly)
{
    // The form comes first because key and serial number lengths are checked against the form in
    // force: 32 and 24 hex digits here, where the TDES forms want 20 for the serial number.
    ASSERT_EQ(Control("dukpt-form aes128").status, 0);
    EXPECT_EQ(Control("dukpt-init 1273671EA26AC29AFA4D1084127652A1 123456789012345600000001").reply,
              "OK KSN 123456789012345600000001 initial key check value 3FB7FE - PUBLIC TEST KEY: "
              "anyone can decrypt this data, never use it for real cards");
    // The serial number given with the key counts as already used, so the first swipe reports the
    // one after it.
    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    EXPECT_EQ(TolvexFieldText(ReadRecord().DUKPTKSN), "123456789012345600000002");
}

// A command the simulator must turn down, and its whole reply.
struct RefusedSetting
{
    const char *command;
    // Compared in full. Replies that refuse a key do not quote it, while those that refuse a
    // serial number, a form or a security level quote the text given.
    const char *reply;
};

TEST_F(SecureReader, SettingsThatCannotBeUsedAreRefusedAndChangeNothing)
{
    // The serial number and key check value, kept to compare after all the refusals.
    const std::string before = Control("dukpt").reply;
    // The bad keys are one digit short, twice as long as needed, and of the right length with a G
    // that is no hex digit, so both the length and the characters are tested.
    const RefusedSetting cases[] = {
        {"security loud", "ERROR: security needs encrypting or clear, not 'loud'"},
        {"security", "ERROR: usage: security encrypting|clear"},
        {"dukpt-form aes512", "ERROR: dukpt-form needs tdes-data-key|tdes-data-variant|"
                              "tdes-pin-variant|aes128|aes256, not 'aes512'"},
        {"dukpt-key 00112233445566778899AABBCCDDEEF",
         "ERROR: dukpt-key needs 32 hex digits for tdes-data-key, or test"},
        {"dukpt-key 00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF",
         "ERROR: dukpt-key needs 32 hex digits for tdes-data-key, or test"},
        {"dukpt-key 00112233445566778899AABBCCDDEEFG",
         "ERROR: dukpt-key needs 32 hex digits for tdes-data-key, or test"},
        // A used-up counter, eleven one bits, a key serial number of the AES forms.
        {"dukpt-ksn FFFF9876543210FFF800",
         "ERROR: dukpt-ksn needs 20 hex digits whose counter has at most ten one bits and a usable "
         "value after it for tdes-data-key, not 'FFFF9876543210FFF800'"},
        {"dukpt-ksn FFFF9876543210E007FF",
         "ERROR: dukpt-ksn needs 20 hex digits whose counter has at most ten one bits and a usable "
         "value after it for tdes-data-key, not 'FFFF9876543210E007FF'"},
        {"dukpt-ksn 123456789012345600000001",
         "ERROR: dukpt-ksn needs 20 hex digits whose counter has at most ten one bits and a usable "
         "value after it for tdes-data-key, not '123456789012345600000001'"},
        {"dukpt-init 6AC292FAA1315B4D858AB3A3D7D5933 FFFF9876543210E00000",
         "ERROR: dukpt-init needs an initial key of 32 hex digits for tdes-data-key"},
        {"dukpt-init 6AC292FAA1315B4D858AB3A3D7D5933A FFFF9876543210E0000",
         "ERROR: dukpt-init needs a key serial number of 20 hex digits whose counter has at most "
         "ten one bits and a usable value after it for tdes-data-key, not 'FFFF9876543210E0000'"},
        {"dukpt-init 6AC292FAA1315B4D858AB3A3D7D5933A",
         "ERROR: usage: dukpt-init <initial key> <key serial number>"},
    };
    for (const RefusedSetting &c : cases) {
        SCOPED_TRACE(c.command);
        const ControlResult result = Control(c.command);
        EXPECT_EQ(result.status, TOLVEX_SIM_STATUS_REJECTED);
        EXPECT_EQ(result.reply, c.reply);
    }
    EXPECT_EQ(Control("dukpt").reply, before);
    // Goes further than comparing replies: the cipher text of the first published case comes out
    // only if the security level, form, key and counter are all as they were.
    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    EXPECT_EQ(TolvexFieldText(ReadRecord().Track2).substr(0, 16), "4BA6C791EB7DC3EF");

    // In the AES-256 form a key has 64 hex digits and a key serial number 24, with up to 16 ones.
    ASSERT_EQ(Control("dukpt-form aes256").status, 0);
    const std::string aesBefore = Control("dukpt").reply;
    // The length that suits the TDES forms is refused here, so the check follows the current form.
    EXPECT_EQ(Control("dukpt-key 00112233445566778899AABBCCDDEEFF").reply,
              "ERROR: dukpt-key needs 64 hex digits for aes256, or test");
    // The counter is the last eight digits: 0001FFFF has 17 one bits, one more than the AES forms
    // allow.
    EXPECT_EQ(Control("dukpt-ksn 12345678901234560001FFFF").reply,
              "ERROR: dukpt-ksn needs 24 hex digits whose counter has at most 16 one bits and a usable "
              "value after it for aes256, not '12345678901234560001FFFF'");
    EXPECT_EQ(Control("dukpt").reply, aesBefore);
}

// The rule for a PAN shown in the clear: at most its first six and last four digits, and five
// digits always hidden. (The numbers are made up, not card numbers.)
TEST_F(SecureReader, MaskingKeepsFiveDigitsOfEveryPanHidden)
{
    const struct
    {
        const char *pan;
        const char *masked;
    } cases[] = {
        {"1234567890123456789", "123456*********6789"},
        {"1234567890123456", "123456******3456"},
        {"123456789012345", "123456*****2345"},
        {"12345678901234", "12345*****1234"},
        {"1234567890123", "1234*****0123"},
        {"123456789012", "123*****9012"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pan);
        // The numbers go in through swipe-card because the sample deck has only PANs of 15 and 16
        // digits.
        ASSERT_EQ(Control(std::string("swipe-card ") + c.pan + " TEST/MASK 3012 101").status, 0);
        const TolvexCardData record = ReadRecord();
        EXPECT_EQ(TolvexFieldText(record.PAN), c.masked);
        EXPECT_EQ(TolvexFieldText(record.MaskedTrack2), std::string(";") + c.masked + "=3012************?");
        // The 3 covers "%B" before the PAN and '^' after it. The rest of track 1 is left out of
        // the comparison.
        EXPECT_EQ(TolvexFieldText(record.MaskedTrack1).substr(0, std::strlen(c.masked) + 3),
                  std::string("%B") + c.masked + "^");
    }
}

// Tries every way of making a swipe, by either command and by the autopilot, in both states that
// are not connected.
TEST_F(SecureReader, ADisconnectedReaderReadsNoCard)
{
    ASSERT_EQ(TolvexOpenDevice(""), 0);
    for (DeviceState state : {TOLVEX_DEVICE_DISCONNECTED, TOLVEX_DEVICE_ERROR}) {
        SCOPED_TRACE(state);
        ASSERT_EQ(TolvexSimSetDeviceState(state), 0);
        for (const char *swipe : {"swipe", "swipe-card 4111111111111111 TEST/A 3012 101"}) {
            const ControlResult result = Control(swipe);
            EXPECT_EQ(result.status, TOLVEX_SIM_STATUS_REJECTED);
            EXPECT_EQ(result.reply,
                      "ERROR: the reader is not connected, and a disconnected reader reads no card");
        }
        // The autopilot skips its turns.
        ASSERT_EQ(Control("autopilot 5").status, 0);
        // Gives the running autopilot time for turns of its own. It is switched off before the
        // card data state is checked, so no later turn can come in between.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(Control("autopilot off").status, 0);
        TolvexSimFlush();
        CardDataState cardData = -1;
        TolvexGetCardDataState(&cardData);
        EXPECT_EQ(cardData, TOLVEX_CARD_DATA_NOT_READY);
    }
    // Nothing was read, so no counter step was spent.
    ASSERT_EQ(TolvexSimSetDeviceState(TOLVEX_DEVICE_CONNECTED), 0);
    // One swipe after reconnecting must report counter 1, which also shows that neither the
    // refused commands nor the autopilot used up a key.
    ASSERT_EQ(Control("swipe").status, 0);
    EXPECT_EQ(TolvexFieldText(ReadRecord().DUKPTKSN), "FFFF9876543210E00001");
}

// Follows a card given by its fields through encoding and parsing, and then checks that reading it
// in the clear left the counter alone.
TEST_F(SecureReader, ACardGivenByItsFieldsIsEncodedAndRead)
{
    ASSERT_EQ(Control("security clear").status, 0);
    // The name is given in small letters and contains a space. It comes out in capitals, and the
    // last two words of the command are still taken as expiry and service code.
    ASSERT_EQ(Control("swipe-card 4111111111111111 doe/john q 2512 101").reply, "OK");
    const TolvexCardData record = ReadRecord();
    // After the expiry and the service code the encoder adds filler digits, 12 on track 1 and 9 on
    // track 2, and ends each track with its LRC character.
    EXPECT_EQ(TolvexFieldText(record.Track1), "%B4111111111111111^DOE/JOHN Q^2512101000000000123?Z");
    EXPECT_EQ(TolvexFieldText(record.Track2), ";4111111111111111=2512101000000123?8");
    // The name is split at the slash, so the space stays part of the first name.
    EXPECT_EQ(TolvexFieldText(record.FirstName), "JOHN Q");
    EXPECT_EQ(TolvexFieldText(record.LastName), "DOE");
    // Read in the clear: no counter step spent.
    ASSERT_EQ(Control("security encrypting").status, 0);
    ASSERT_EQ(Control("swipe").status, 0);
    EXPECT_EQ(TolvexFieldText(ReadRecord().DUKPTKSN), "FFFF9876543210E00001");
}

TEST_F(SecureReader, CardsTheStripeCannotCarryAreRefusedAndSwipeNothing)
{
    // Leaves a good swipe waiting and uses counter 1. Both are checked again at the end.
    ASSERT_EQ(TolvexSimSwipeSample(3), 0);
    // Each command but the last has one bad field. The long name has 23 + 1 + 3 = 27 characters,
    // one over the limit. The last command leaves the name out and so gets the usage text.
    const struct
    {
        const char *command;
        const char *reply;
    } cases[] = {
        {"swipe-card 41111111111x1111 TEST/A 2512 101",
         "ERROR: the card number must be 12 to 19 digits, not '41111111111x1111'"},
        {"swipe-card 41111111111111111111 TEST/A 2512 101",
         "ERROR: the card number must be 12 to 19 digits, not '41111111111111111111'"},
        {"swipe-card 4111111111111111 ABCDEFGHIJKLMNOPQRSTUVW/XYZ 2512 101",
         "ERROR: the name must be 2 to 26 characters, not 27"},
        {"swipe-card 4111111111111111 TEST^A 2512 101",
         "ERROR: the name may hold only capitals, digits, spaces and punctuation other than % ^ "
         "?, not 'TEST^A'"},
        {"swipe-card 4111111111111111 TEST/A 2513 101",
         "ERROR: the expiry must be YYMM with a month from 01 to 12, not '2513'"},
        {"swipe-card 4111111111111111 TEST/A 25-1 101",
         "ERROR: the expiry must be YYMM with a month from 01 to 12, not '25-1'"},
        {"swipe-card 4111111111111111 TEST/A 2512 1O1",
         "ERROR: the service code must be 3 digits, not '1O1'"},
        {"swipe-card 4111111111111111 2512 101", "ERROR: usage: swipe-card <PAN> <SURNAME/FIRST> "
                                                 "<YYMM> <service code>"},
    };
    for (const auto &refused : cases) {
        SCOPED_TRACE(refused.command);
        const ControlResult result = Control(refused.command);
        EXPECT_NE(result.status, 0);
        EXPECT_EQ(result.reply, refused.reply);
    }
    // The last good swipe is still the one waiting, and no counter step was spent.
    EXPECT_EQ(TolvexFieldText(ReadRecord().PAN), "378282*****0005");
    // Counter 2 follows directly on the swipe at the start, so none of the refused cards took a
    // counter.
    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    EXPECT_EQ(TolvexFieldText(ReadRecord().DUKPTKSN), "FFFF9876543210E00002");
}

// Turns the hex text of the Fluxmark into byte values. A single digit left at the end is dropped,
// and a pair that does not start with a hex digit makes std::stoi throw, which fails the test.
std::vector<int> FluxmarkBytes(const TolvexCardData &record)
{
    const std::string hex(TolvexFieldText(record.Fluxmark));
    std::vector<int> bytes;
    // Written as i + 1 < size because size - 1 would wrap round to a huge value for an empty text.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Compares two swipes of card 2 with each other and with one of card 1: the same card must read
// nearly alike, and another card clearly differently.
TEST_F(SecureReader, TheFluxmarkBelongsToTheCardAndWanders)
{
    ASSERT_EQ(TolvexSimSwipeSample(2), 0);
    const TolvexCardData first = ReadRecord();
    ASSERT_EQ(TolvexSimSwipeSample(2), 0);
    const TolvexCardData again = ReadRecord();
    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    const TolvexCardData other = ReadRecord();

    // Counts bytes, not hex digits: the text is twice as long.
    EXPECT_EQ(first.FluxmarkLength, 32);
    EXPECT_EQ(TolvexFieldText(first.FluxmarkStatus), "GOOD");
    const std::vector<int> a = FluxmarkBytes(first), b = FluxmarkBytes(again), c = FluxmarkBytes(other);
    // The sizes are fatal assertions because the loop below indexes all three vectors by the
    // length of the first.
    ASSERT_EQ(a.size(), 32u);
    ASSERT_EQ(b.size(), 32u);
    ASSERT_EQ(c.size(), 32u);
    // Each swipe reads up to three bytes off the card's own by up to 2, so two swipes differ in
    // at most six bytes, by at most 4.
    int changed = 0, foreign = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int drift = std::abs(a[i] - b[i]);
        // Byte values wrap at 256, so a small drift can look large: 254 moved up by 4 becomes 2, a
        // difference of 252.
        EXPECT_TRUE(drift <= 4 || drift >= 252) << "byte " << i;
        changed += a[i] != b[i];
        foreign += a[i] != c[i];
    }
    // At least one byte has to change, or the reading would not wander at all.
    EXPECT_GE(changed, 1);
    EXPECT_LE(changed, 6);
    // Up to eight of the 32 bytes may happen to match between the two cards.
    EXPECT_GE(foreign, 24);
}

// Uses card 4, which has neither track 1 nor track 3, so the text has to show empty items in the
// middle as well as filled ones.
TEST_F(SecureReader, TheDelimitedTextListsTheRecordInItsOwnOrder)
{
    ASSERT_EQ(TolvexSimSwipeSample(4), 0);
    const TolvexCardData record = ReadRecord();
    // The Fluxmark and the encrypted fields are taken from the record itself, so this test is
    // about order and delimiters and not about their values.
    const std::string fluxmark(TolvexFieldText(record.Fluxmark));
    const std::string cardData(TolvexFieldText(record.CardData));
    const std::string track2(TolvexFieldText(record.Track2));
    // Empty items keep their delimiters, which is what lets Item find a value by counting. Near
    // the end, 36 is track 2 as read and 35 its masked form, which lacks the LRC character.
    EXPECT_EQ(ReadCardText("|"), cardData + "|;401288******1881=2811************?||" + track2 +
                                     "||"
                                     "|;401288******1881=2811************?||" +
                                     fluxmark +
                                     "|ISO/ABA|GOOD|5A3C9E0177B2D4F1|B32A1F07|FFFF9876543210E00001|||"
                                     "401288******1881|11|28|1|32|0|0|36|0|0|35|0|0|1|0|1|0");
    const std::string text = ReadCardText("|");
    // One delimiter fewer than there are items. This catches an item added to kRecordItems but not
    // to the text, and a value that itself contains the delimiter.
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '|')) + 1,
              tolvex::kRecordItems.size());
    EXPECT_EQ(Item(ReadCardText("|"), "Track2Len"), "36");
}

} // namespace

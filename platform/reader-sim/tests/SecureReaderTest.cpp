// What a swipe reports, as a host sees it through the reader functions: the ISO tracks with their
// LRCs, decode statuses, parsed fields, masking, the DUKPT key serial number and encrypted data,
// the Fluxmark, and the refusals of cards that cannot be encoded.
//
// The expected tracks and LRC characters were worked out by hand-written code apart from the
// simulator; the expected cipher text was made with the openssl command line tool from the
// published transaction key of KSN FFFF9876543210E00001 (see EncryptsTheTracksUnderTheDataKey).
#include "SimTestSupport.h"

#include <string_view>

namespace {

using SecureReader = SimTest;

struct DeckCase
{
    int number;
    const char *track1;
    const char *track2;
    const char *track3;
    const char *maskedTrack1;
    const char *maskedTrack2;
    const char *maskedTrack3;
    int32_t decodeStatus[3];
    int32_t swipeStatus;
    const char *pan;
    const char *lastName;
    const char *firstName;
    const char *year;
    const char *month;
};

const DeckCase kDeck[] = {
    {1, "%B4111111111111111^TEST/CARD ONE^3012101000000000123?$",
     ";4111111111111111=3012101000000123?<", "",
     "%B411111******1111^TEST/CARD ONE^3012***************?",
     ";411111******1111=3012************?", "", {0, 0, 1}, 0, "4111111111111111", "TEST",
     "CARD ONE", "30", "12"},
    {2, "%B5555555555554444^TEST/CARD TWO^2906201000000000123?'",
     ";5555555555554444=2906201000000123?7",
     ";015555555555554444==000000000000000000000000000000?5",
     "%B555555******4444^TEST/CARD TWO^2906***************?",
     ";555555******4444=2906************?",
     ";**555555******4444==******************************?", {0, 0, 0}, 0, "5555555555554444",
     "TEST", "CARD TWO", "29", "06"},
    {3, "%B378282246310005^TEST/CARD THREE^3101101000000000123?;",
     ";378282246310005=3101101000000123?9", "",
     "%B378282*****0005^TEST/CARD THREE^3101***************?",
     ";378282*****0005=3101************?", "", {0, 0, 1}, 0, "378282246310005", "TEST",
     "CARD THREE", "31", "01"},
    // No track 1: no name, the rest from track 2.
    {4, "", ";4012888888881881=2811101000000123?4", "", "",
     ";401288******1881=2811************?", "", {1, 0, 1}, 0, "4012888888881881", "", "", "28",
     "11"},
    // Track 2 ends with '<' where its LRC is '=': the account comes from track 1.
    {5, "%B6011111111111117^TEST/BAD LRC^3205101000000000123?O",
     ";6011111111111117=3205101000000123?<", "",
     "%B601111******1117^TEST/BAD LRC^3205***************?",
     ";601111******1117=3205************?", "", {0, 2, 1}, 1, "6011111111111117", "TEST",
     "BAD LRC", "32", "05"},
};

TEST_F(SecureReader, DeckCardsReadAsTheirStripesAreEncoded)
{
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
        EXPECT_EQ(TolvexFieldText(record.CardDataMasked),
                  std::string(card.maskedTrack1) + card.maskedTrack2 + card.maskedTrack3);
        EXPECT_EQ(record.Track1Len, static_cast<int32_t>(std::strlen(card.track1)));
        EXPECT_EQ(record.Track2Len, static_cast<int32_t>(std::strlen(card.track2)));
        EXPECT_EQ(record.Track3Len, static_cast<int32_t>(std::strlen(card.track3)));
        EXPECT_EQ(record.MaskedTrack1Len, static_cast<int32_t>(std::strlen(card.maskedTrack1)));
        EXPECT_EQ(record.MaskedTrack2Len, static_cast<int32_t>(std::strlen(card.maskedTrack2)));
        EXPECT_EQ(record.MaskedTrack3Len, static_cast<int32_t>(std::strlen(card.maskedTrack3)));
        EXPECT_EQ(record.TK1DcdStatus, card.decodeStatus[0]);
        EXPECT_EQ(record.TK2DcdStatus, card.decodeStatus[1]);
        EXPECT_EQ(record.TK3DcdStatus, card.decodeStatus[2]);
        EXPECT_EQ(record.CardSwipeStatus, card.swipeStatus);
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

TEST_F(SecureReader, EncryptsTheTracksUnderTheDataKey)
{
    // openssl enc -des-ede-cbc -nopad -iv 0000000000000000 -K 042666B4917BCFA368DE9628D0C67BC9
    // over card 1's track 1 and track 2, zero-padded to 96 bytes: the key is the published one of
    // E00001, 042666B49184CFA368DE9628D0397BC9, with its data-encryption variant applied.
    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    const TolvexCardData record = ReadRecord();
    EXPECT_EQ(TolvexFieldText(record.DUKPTKSN), "FFFF9876543210E00001");
    EXPECT_EQ(TolvexFieldText(record.CardData),
              "CBF1A03BCE53E9BFF5FE383532D9B744FE65AFB55646171605D6480C43AF92460CD0091BC93954CD"
              "6D6797AD32542AF3BB147CD080A8AE5D683623BFC2B47F2FA671228F253F9DCF9F4D48D65DD04100"
              "5D97CB6730FAC32680AD11BC4F8B7E10");
}

TEST_F(SecureReader, EverySwipeMovesTheKeySerialNumberOneUsableStep)
{
    for (int swipe = 1; swipe <= 3; ++swipe) {
        ASSERT_EQ(TolvexSimSwipeSample(swipe % 5 + 1), 0);
        EXPECT_EQ(TolvexFieldText(ReadRecord().DUKPTKSN),
                  "FFFF9876543210E0000" + std::to_string(swipe));
    }
    struct Step
    {
        const char *from;
        const char *to;
    };
    // 3FF, 7FE and 1FF400 have ten one bits: the counters after them with more are skipped.
    for (const Step &step : {Step{"FFFF9876543210E003FF", "FFFF9876543210E00400"},
                             Step{"FFFF9876543210E007FE", "FFFF9876543210E00800"},
                             Step{"FFFF9876543210FFF400", "FFFF9876543210FFF800"}}) {
        ASSERT_EQ(Control(std::string("dukpt-ksn ") + step.from).status, 0);
        ASSERT_EQ(TolvexSimSwipeSample(1), 0);
        EXPECT_EQ(TolvexFieldText(ReadRecord().DUKPTKSN), step.to);
    }
}

TEST_F(SecureReader, AUsedUpCounterStopsEncryptionAndSaysSo)
{
    ASSERT_EQ(Control("dukpt-ksn FFFF9876543210FFF800").status, 0);
    EXPECT_NE(Control("dukpt").reply.find("counter used up"), std::string::npos);
    for (int swipe = 0; swipe < 2; ++swipe) {
        ASSERT_EQ(TolvexSimSwipeSample(1), 0);
        const TolvexCardData record = ReadRecord();
        EXPECT_EQ(record.CardSwipeStatus, 2);
        EXPECT_EQ(TolvexFieldText(record.CardData), "");
        EXPECT_EQ(TolvexFieldText(record.DUKPTKSN), "");
        // The swipe itself is not lost: the masked tracks are still there.
        EXPECT_EQ(TolvexFieldText(record.MaskedTrack2), ";411111******1111=3012************?");
    }
}

TEST_F(SecureReader, KeySettingsReportTheCheckValueAndNeverTheKey)
{
    EXPECT_EQ(Control("dukpt").reply,
              "OK KSN FFFF9876543210E00000 key check value 08D7B4 - PUBLIC TEST KEY: anyone can "
              "decrypt this data, never use it for real cards");
    const char *ownKey = "00112233445566778899AABBCCDDEEFF";
    const ControlResult set = SendCommand(std::string("sim dukpt-key ") + ownKey);
    EXPECT_EQ(set.reply, "OK KSN FFFF9876543210E00000 key check value FB0975");
    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    EXPECT_NE(TolvexFieldText(ReadRecord().CardData).substr(0, 16), "CBF1A03BCE53E9BF");
    for (const std::string &entry : JournalTexts())
        EXPECT_EQ(entry.find("00112233"), std::string::npos) << entry;

    ASSERT_EQ(Control("dukpt-key test").status, 0);
    ASSERT_EQ(Control("dukpt-ksn FFFF9876543210E00000").status, 0);
    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    EXPECT_EQ(TolvexFieldText(ReadRecord().CardData).substr(0, 16), "CBF1A03BCE53E9BF");
}

TEST_F(SecureReader, ACardGivenByItsFieldsIsEncodedAndRead)
{
    ASSERT_EQ(Control("swipe-card 4111111111111111 doe/john q 2512 101").reply, "OK");
    const TolvexCardData record = ReadRecord();
    EXPECT_EQ(TolvexFieldText(record.Track1), "%B4111111111111111^DOE/JOHN Q^2512101000000000123?Z");
    EXPECT_EQ(TolvexFieldText(record.Track2), ";4111111111111111=2512101000000123?8");
    EXPECT_EQ(TolvexFieldText(record.FirstName), "JOHN Q");
    EXPECT_EQ(TolvexFieldText(record.LastName), "DOE");
    EXPECT_EQ(TolvexFieldText(record.DUKPTKSN), "FFFF9876543210E00001");
}

TEST_F(SecureReader, CardsTheStripeCannotCarryAreRefusedAndSwipeNothing)
{
    ASSERT_EQ(TolvexSimSwipeSample(3), 0);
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
    EXPECT_EQ(TolvexFieldText(ReadRecord().PAN), "378282246310005");
    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    EXPECT_EQ(TolvexFieldText(ReadRecord().DUKPTKSN), "FFFF9876543210E00002");
}

std::vector<int> FluxmarkBytes(const TolvexCardData &record)
{
    const std::string hex(TolvexFieldText(record.Fluxmark));
    std::vector<int> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

TEST_F(SecureReader, TheFluxmarkBelongsToTheCardAndWanders)
{
    ASSERT_EQ(TolvexSimSwipeSample(2), 0);
    const TolvexCardData first = ReadRecord();
    ASSERT_EQ(TolvexSimSwipeSample(2), 0);
    const TolvexCardData again = ReadRecord();
    ASSERT_EQ(TolvexSimSwipeSample(1), 0);
    const TolvexCardData other = ReadRecord();

    EXPECT_EQ(first.FluxmarkLength, 32);
    EXPECT_EQ(TolvexFieldText(first.FluxmarkStatus), "GOOD");
    const std::vector<int> a = FluxmarkBytes(first), b = FluxmarkBytes(again),
                           c = FluxmarkBytes(other);
    ASSERT_EQ(a.size(), 32u);
    ASSERT_EQ(b.size(), 32u);
    ASSERT_EQ(c.size(), 32u);
    // Each swipe reads up to three bytes off the card's own by up to 2, so two swipes differ in
    // at most six bytes, by at most 4.
    int changed = 0, foreign = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int drift = std::abs(a[i] - b[i]);
        EXPECT_TRUE(drift <= 4 || drift >= 252) << "byte " << i;
        changed += a[i] != b[i];
        foreign += a[i] != c[i];
    }
    EXPECT_GE(changed, 1);
    EXPECT_LE(changed, 6);
    EXPECT_GE(foreign, 24);
}

TEST_F(SecureReader, TheDelimitedTextListsTheRecordInItsOwnOrder)
{
    ASSERT_EQ(TolvexSimSwipeSample(4), 0);
    const TolvexCardData record = ReadRecord();
    const std::string fluxmark(TolvexFieldText(record.Fluxmark));
    const std::string cardData(TolvexFieldText(record.CardData));
    EXPECT_EQ(ReadCardText("|"),
              cardData + "|;401288******1881=2811************?||"
                         ";4012888888881881=2811101000000123?4|||"
                         ";401288******1881=2811************?||" +
                  fluxmark +
                  "|ISO/ABA|GOOD|5A3C9E0177B2D4F1|B32A1F07|FFFF9876543210E00001|||"
                  "4012888888881881|11|28|1|32|0|0|36|0|0|35|0|0|1|0|1|0");
}

} // namespace

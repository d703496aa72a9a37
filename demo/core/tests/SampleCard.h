// A swipe with every field set (test card numbers only), and the report it must give.
#pragma once

#include "ReportTexts.h"

#include "Tolvex.h"

#include <string>
#include <string_view>
#include <vector>

// The record starts zero-filled, so the text keeps a NUL after it.
template <size_t Width> void SetField(char (&field)[Width], const char *text)
{
    // Copies at most Width - 1 characters and writes no terminator: a longer text is cut silently,
    // and a shorter one set over a longer one would leave the old tail behind.
    std::string_view(text).copy(field, Width - 1);
}

// Returned by value, so a test can change its copy without affecting others.
inline TolvexCardData SampleRecord()
{
    // The braces zero every field, which SetField relies on; Track3 and MaskedTrack3 are never
    // set, so their report rows stay empty.
    TolvexCardData record{};
    // Holds Track1, "?;", Track2 and "?" in a row, so a change to either track belongs here too.
    SetField(record.CardData, "B4111111111111111^DOE/JANE^3012101?;4111111111111111=3012101?");
    SetField(record.CardDataMasked, "B4111********1111^DOE/JANE^3012***?;4111********1111=3012***?");
    SetField(record.Track1, "B4111111111111111^DOE/JANE^3012101");
    SetField(record.Track2, "4111111111111111=3012101");
    SetField(record.MaskedTrack1, "B4111********1111^DOE/JANE^3012***");
    SetField(record.MaskedTrack2, "4111********1111=3012***");
    SetField(record.Fluxmark, "9F3A11C07E");
    SetField(record.EncodeType, "ISO");
    SetField(record.FluxmarkStatus, "VALID");
    SetField(record.DUKPTSessionID, "0A1B2C3D");
    SetField(record.DeviceSerial, "TVX0001234");
    SetField(record.DUKPTKSN, "FFFF9876543210E00001");
    SetField(record.FirstName, "JANE");
    SetField(record.LastName, "DOE");
    SetField(record.PAN, "4111111111111111");
    SetField(record.Month, "12");
    SetField(record.Year, "30");
    // No two numbers from here on are equal, so a row that prints the wrong one cannot match. This
    // one is reported twice, as 18,12: 12 is 18 in hexadecimal.
    record.ReaderID = 18;
    record.FluxmarkLength = 5;
    record.FluxmarkStatusCode = 1;
    // The length of the Track1 text: 17 + 1 + 8 + 1 + 7 = 34.
    record.Track1Len = 34;
    record.Track2Len = 24;
    record.Track3Len = 0;
    // Each masked length is two more than its text: 34 + 2, 24 + 2 and, for the empty third track,
    // 0 + 2.
    record.MaskedTrack1Len = 36;
    record.MaskedTrack2Len = 26;
    record.MaskedTrack3Len = 2;
    record.EncodeTypeCode = 4;
    record.TK1DcdStatus = 7;
    record.TK2DcdStatus = 8;
    record.TK3DcdStatus = 9;
    record.CardSwipeStatus = 3;
    return record;
}

// Joined by the library with "\r\n"; the last item has no line break after it.
inline const std::vector<const char *> SAMPLE_ITEMS = {"4111111111111111", "DOE/JANE", "3012"};

// Written out by hand, so a changed field in SampleRecord needs its row changed here.
inline const char *const SAMPLE_RECORD_ROWS =
    "TolvexGetCardData:\r\n"
    "ReaderID:18,12\r\n"
    "CardSwipeStatus:3\r\n"
    "CardData:B4111111111111111^DOE/JANE^3012101?;4111111111111111=3012101?\r\n"
    "\r\n"
    "CardDataMasked:B4111********1111^DOE/JANE^3012***?;4111********1111=3012***?\r\n"
    "TK1DcdStatus=7,TK2DcdStatus=8,TK3DcdStatus=9\r\n"
    "DeviceSerial:TVX0001234\r\n"
    "EncodeType=ISO,4\r\n"
    "DUKPTKSN:FFFF9876543210E00001\r\n"
    "FirstName:JANE\r\n"
    "LastName:DOE\r\n"
    "Year:30\r\n"
    "Month:12\r\n"
    "PAN:4111111111111111\r\n"
    "DUKPTSessionID:0A1B2C3D\r\n"
    "Track1Len=34,Track2Len=24,Track3Len=0\r\n"
    "MaskedTrack1Len=36,MaskedTrack2Len=26,MaskedTrack3Len=2\r\n"
    "Track1:B4111111111111111^DOE/JANE^3012101\r\n"
    "Track2:4111111111111111=3012101\r\n"
    "Track3:\r\n"
    "Masked Track1:B4111********1111^DOE/JANE^3012***\r\n"
    "Masked Track2:4111********1111=3012***\r\n"
    "Masked Track3:\r\n"
    "Fluxmark:9F3A11C07E\r\n"
    "FluxmarkLength:5\r\n"
    "FluxmarkStatus=VALID,1\r\n";

// Repeats SAMPLE_ITEMS under a heading; the two must change together.
inline const char *const SAMPLE_TEXT_PART = "TolvexGetCardDataStr:\r\n"
                                            "4111111111111111\r\n"
                                            "DOE/JANE\r\n"
                                            "3012";

// The rows end in a line break, so nothing goes between the parts.
inline const std::string SAMPLE_BLOCK = std::string(SAMPLE_RECORD_ROWS) + SAMPLE_TEXT_PART;

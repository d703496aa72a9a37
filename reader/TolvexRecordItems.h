/*
 * The 33 items of the TolvexCardData record, declared once: every list of them (the delimited
 * text, the report's labels, the SDK's item enum, the tests) is expanded from this table, and the
 * build fails when the table and the record's struct disagree on an offset or a width.
 *
 * Our own header, not the reader maker's: usable from C and C++.
 *
 * TOLVEX_RECORD_ITEMS(ITEM) calls ITEM once per item, in the record's order, with
 *   ITEM(field, kind, offset, width, label, javaName, javaDoc)
 *   - field:    the member of TolvexCardData;
 *   - kind:     TEXT (NUL-terminated characters) or NUMBER (a signed 32-bit integer);
 *   - label:    the text the swipe report shows before the value ("" for the second value of
 *               its row, which follows a comma);
 *   - javaName, javaDoc: the constant of the Java SDK's item enum and its one-line comment.
 * Each item stands on one line of its own: the build reads them to generate the Java enum.
 */
#ifndef TOLVEX_RECORD_ITEMS_H
#define TOLVEX_RECORD_ITEMS_H

#include "Tolvex.h"

#include <stddef.h>

/* clang-format off */
#define TOLVEX_RECORD_ITEMS(ITEM) \
    ITEM(CardData, TEXT, 0, 768, "CardData:", CARD_DATA, "The encrypted tracks, in hex.") \
    ITEM(CardDataMasked, TEXT, 768, 768, "CardDataMasked:", CARD_DATA_MASKED, "The masked tracks one after the other.") \
    ITEM(Track1, TEXT, 1536, 256, "Track1:", TRACK1, "Track 1 in the clear, when the reader sends it.") \
    ITEM(Track2, TEXT, 1792, 256, "Track2:", TRACK2, "Track 2 in the clear, when the reader sends it.") \
    ITEM(Track3, TEXT, 2048, 256, "Track3:", TRACK3, "Track 3 in the clear, when the reader sends it.") \
    ITEM(MaskedTrack1, TEXT, 2304, 256, "Masked Track1:", MASKED_TRACK1, "Track 1 masked.") \
    ITEM(MaskedTrack2, TEXT, 2560, 256, "Masked Track2:", MASKED_TRACK2, "Track 2 masked.") \
    ITEM(MaskedTrack3, TEXT, 2816, 256, "Masked Track3:", MASKED_TRACK3, "Track 3 masked.") \
    ITEM(Fluxmark, TEXT, 3072, 256, "Fluxmark:", FLUXMARK, "The card-authentication value, in hex.") \
    ITEM(EncodeType, TEXT, 3328, 256, "EncodeType=", ENCODE_TYPE, "The stripe's encoding, e.g. ISO/ABA.") \
    ITEM(FluxmarkStatus, TEXT, 3584, 256, "FluxmarkStatus=", FLUXMARK_STATUS, "The card-authentication status, e.g. GOOD.") \
    ITEM(DUKPTSessionID, TEXT, 3840, 256, "DUKPTSessionID:", DUKPT_SESSION_ID, "The DUKPT session identifier.") \
    ITEM(DeviceSerial, TEXT, 4096, 256, "DeviceSerial:", DEVICE_SERIAL, "The reader's serial number.") \
    ITEM(DUKPTKSN, TEXT, 4352, 256, "DUKPTKSN:", DUKPT_KSN, "The DUKPT key serial number, 20 hex digits; empty when not encrypted.") \
    ITEM(FirstName, TEXT, 4608, 256, "FirstName:", FIRST_NAME, "The cardholder's first name.") \
    ITEM(LastName, TEXT, 4864, 256, "LastName:", LAST_NAME, "The cardholder's last name.") \
    ITEM(PAN, TEXT, 5120, 256, "PAN:", PAN, "The primary account number, in the clear when the reader sends it so.") \
    ITEM(Month, TEXT, 5376, 256, "Month:", MONTH, "The expiry month, two digits.") \
    ITEM(Year, TEXT, 5632, 256, "Year:", YEAR, "The expiry year, two digits.") \
    ITEM(ReaderID, NUMBER, 5888, 4, "ReaderID:", READER_ID, "The reader's id.") \
    ITEM(FluxmarkLength, NUMBER, 5892, 4, "FluxmarkLength:", FLUXMARK_LENGTH, "The card-authentication value's length in bytes.") \
    ITEM(FluxmarkStatusCode, NUMBER, 5896, 4, "", FLUXMARK_STATUS_CODE, "The card-authentication status as a number.") \
    ITEM(Track1Len, NUMBER, 5900, 4, "Track1Len=", TRACK1_LEN, "Track 1's length.") \
    ITEM(Track2Len, NUMBER, 5904, 4, "Track2Len=", TRACK2_LEN, "Track 2's length.") \
    ITEM(Track3Len, NUMBER, 5908, 4, "Track3Len=", TRACK3_LEN, "Track 3's length.") \
    ITEM(MaskedTrack1Len, NUMBER, 5912, 4, "MaskedTrack1Len=", MASKED_TRACK1_LEN, "Masked track 1's length.") \
    ITEM(MaskedTrack2Len, NUMBER, 5916, 4, "MaskedTrack2Len=", MASKED_TRACK2_LEN, "Masked track 2's length.") \
    ITEM(MaskedTrack3Len, NUMBER, 5920, 4, "MaskedTrack3Len=", MASKED_TRACK3_LEN, "Masked track 3's length.") \
    ITEM(EncodeTypeCode, NUMBER, 5924, 4, "", ENCODE_TYPE_CODE, "The stripe's encoding as a number.") \
    ITEM(TK1DcdStatus, NUMBER, 5928, 4, "TK1DcdStatus=", TK1_DCD_STATUS, "Track 1's decode status.") \
    ITEM(TK2DcdStatus, NUMBER, 5932, 4, "TK2DcdStatus=", TK2_DCD_STATUS, "Track 2's decode status.") \
    ITEM(TK3DcdStatus, NUMBER, 5936, 4, "TK3DcdStatus=", TK3_DCD_STATUS, "Track 3's decode status.") \
    ITEM(CardSwipeStatus, NUMBER, 5940, 4, "CardSwipeStatus:", CARD_SWIPE_STATUS, "The swipe's status flags.")
/* clang-format on */

/* The layout is shared with the reader library, which writes into the caller's memory: each item
 * must stand where the struct has its field, with its width, and together they must fill the
 * whole record, so that no field is left out of the table. */
#ifdef __cplusplus
#define TOLVEX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define TOLVEX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
#define TOLVEX_CHECK_ITEM(field, kind, offset, width, label, javaName, javaDoc)                              \
    TOLVEX_STATIC_ASSERT(offsetof(TolvexCardData, field) == (offset), #field " offset");                     \
    TOLVEX_STATIC_ASSERT(sizeof(((TolvexCardData *)0)->field) == (width), #field " width");
TOLVEX_RECORD_ITEMS(TOLVEX_CHECK_ITEM)
#undef TOLVEX_CHECK_ITEM
#define TOLVEX_ITEM_WIDTH(field, kind, offset, width, label, javaName, javaDoc) +(width)
TOLVEX_STATIC_ASSERT(0 TOLVEX_RECORD_ITEMS(TOLVEX_ITEM_WIDTH) == sizeof(TolvexCardData),
                     "the items fill the whole record");
#undef TOLVEX_ITEM_WIDTH
TOLVEX_STATIC_ASSERT(sizeof(TolvexCardData) == 5944, "TolvexCardData is 5944 bytes");

#ifdef __cplusplus
#include <array>
#include <string_view>

namespace tolvex {

// The record's items by name, in the record's order.
enum class RecordItem
{
#define TOLVEX_ITEM_ENUMERATOR(field, kind, offset, width, label, javaName, javaDoc) field,
    TOLVEX_RECORD_ITEMS(TOLVEX_ITEM_ENUMERATOR)
#undef TOLVEX_ITEM_ENUMERATOR
};

struct RecordItemInfo
{
    std::string_view name;
    size_t offset;
    size_t width; // a text's bytes, NUL included; 0 for an integer
    std::string_view label;

    constexpr bool IsText() const { return width != 0; }
};

#define TOLVEX_ITEM_INFO(field, kind, offset, width, label, javaName, javaDoc)                               \
    RecordItemInfo{#field, offset, std::string_view(#kind) == "TEXT" ? width : 0, label},
inline constexpr std::array kRecordItems{TOLVEX_RECORD_ITEMS(TOLVEX_ITEM_INFO)};
#undef TOLVEX_ITEM_INFO
static_assert(kRecordItems.size() == 33, "the record has 33 items");

constexpr const RecordItemInfo &InfoOf(RecordItem item)
{
    return kRecordItems[static_cast<size_t>(item)];
}

} // namespace tolvex
#endif

#endif /* TOLVEX_RECORD_ITEMS_H */

// Fuzzes the card data report with whatever a misbehaving reader library could leave in the
// caller's memory. The input's first 5944 bytes are the record (zero-filled when the input is
// shorter), the rest is the delimited text; when the rest fills the whole 4096-byte buffer, the
// buffer has no NUL at all. Both live in heap blocks of exactly their size, so AddressSanitizer
// stops any read past them; a read past one text field into the next shows in the block, which
// must equal the one built here from the rows of the report, field by field.
#include "CardReport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

enum class Value
{
    None,
    Text,
    Decimal,
    DecimalAndHex
};

// One piece of a report line: a literal label, then optionally one field of the record.
struct Piece
{
    const char *literal;
    Value value;
    std::size_t offset;
    std::size_t width;
};

#define TEXT(field) Value::Text, offsetof(TolvexCardData, field), sizeof(TolvexCardData::field)
#define NUMBER(field) Value::Decimal, offsetof(TolvexCardData, field), 0
#define NONE Value::None, 0, 0

// The report's rows in order, each written out as the labels and fields it is made of.
const Piece REPORT_PIECES[] = {
    {"TolvexGetCardData:\r\n", NONE},
    {"ReaderID:", Value::DecimalAndHex, offsetof(TolvexCardData, ReaderID), 0},
    {"\r\nCardSwipeStatus:", NUMBER(CardSwipeStatus)},
    {"\r\nCardData:", TEXT(CardData)},
    {"\r\n\r\nCardDataMasked:", TEXT(CardDataMasked)},
    {"\r\nTK1DcdStatus=", NUMBER(TK1DcdStatus)},
    {",TK2DcdStatus=", NUMBER(TK2DcdStatus)},
    {",TK3DcdStatus=", NUMBER(TK3DcdStatus)},
    {"\r\nDeviceSerial:", TEXT(DeviceSerial)},
    {"\r\nEncodeType=", TEXT(EncodeType)},
    {",", NUMBER(EncodeTypeCode)},
    {"\r\nDUKPTKSN:", TEXT(DUKPTKSN)},
    {"\r\nFirstName:", TEXT(FirstName)},
    {"\r\nLastName:", TEXT(LastName)},
    {"\r\nYear:", TEXT(Year)},
    {"\r\nMonth:", TEXT(Month)},
    {"\r\nPAN:", TEXT(PAN)},
    {"\r\nDUKPTSessionID:", TEXT(DUKPTSessionID)},
    {"\r\nTrack1Len=", NUMBER(Track1Len)},
    {",Track2Len=", NUMBER(Track2Len)},
    {",Track3Len=", NUMBER(Track3Len)},
    {"\r\nMaskedTrack1Len=", NUMBER(MaskedTrack1Len)},
    {",MaskedTrack2Len=", NUMBER(MaskedTrack2Len)},
    {",MaskedTrack3Len=", NUMBER(MaskedTrack3Len)},
    {"\r\nTrack1:", TEXT(Track1)},
    {"\r\nTrack2:", TEXT(Track2)},
    {"\r\nTrack3:", TEXT(Track3)},
    {"\r\nMasked Track1:", TEXT(MaskedTrack1)},
    {"\r\nMasked Track2:", TEXT(MaskedTrack2)},
    {"\r\nMasked Track3:", TEXT(MaskedTrack3)},
    {"\r\nFluxmark:", TEXT(Fluxmark)},
    {"\r\nFluxmarkLength:", NUMBER(FluxmarkLength)},
    {"\r\nFluxmarkStatus=", TEXT(FluxmarkStatus)},
    {",", NUMBER(FluxmarkStatusCode)},
    {"\r\nTolvexGetCardDataStr:\r\n", NONE},
};

#undef TEXT
#undef NUMBER
#undef NONE

std::string FieldValue(const unsigned char *record, const Piece &piece)
{
    const char *field = reinterpret_cast<const char *>(record + piece.offset);
    if (piece.value == Value::Text)
        return std::string(field, strnlen(field, piece.width));
    int32_t number = 0;
    std::memcpy(&number, field, sizeof number);
    char text[32];
    if (piece.value == Value::Decimal)
        std::snprintf(text, sizeof text, "%d", number);
    else
        std::snprintf(text, sizeof text, "%d,%02X", number, static_cast<unsigned>(number));
    return text;
}

std::string ExpectedBlock(const unsigned char *record, const char *text)
{
    std::string block;
    for (const Piece &piece : REPORT_PIECES) {
        block += piece.literal;
        if (piece.value != Value::None)
            block += FieldValue(record, piece);
    }
    return block + std::string(text, strnlen(text, TOLVEX_CARD_TEXT_SIZE));
}

[[noreturn]] void Fail(const std::string &expected, const std::string &actual)
{
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    std::fprintf(stderr,
                 "report block differs at byte %zu: expected %zu bytes, got %zu\n"
                 "expected from there: %.80s\ngot from there:      %.80s\n",
                 at, expected.size(), actual.size(), expected.c_str() + at, actual.c_str() + at);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::size_t recordBytes = size < sizeof(TolvexCardData) ? size : sizeof(TolvexCardData);
    const auto record = std::make_unique<TolvexCardData>();
    std::copy_n(data, recordBytes, reinterpret_cast<unsigned char *>(record.get()));

    const std::size_t textBytes =
        size - recordBytes < TOLVEX_CARD_TEXT_SIZE ? size - recordBytes : TOLVEX_CARD_TEXT_SIZE;
    const auto text = std::make_unique<char[]>(TOLVEX_CARD_TEXT_SIZE);
    std::copy_n(data + recordBytes, textBytes, text.get());

    const std::string actual = FormatCardReport(record.get(), text.get());
    const std::string expected =
        ExpectedBlock(reinterpret_cast<const unsigned char *>(record.get()), text.get());
    if (actual != expected)
        Fail(expected, actual);
    return 0;
}

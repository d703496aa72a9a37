// Fuzzes the card data report with whatever a misbehaving reader library could leave in the
// caller's memory. The input's first 5944 bytes are the record (zero-filled when the input is
// shorter), the rest is the delimited text; when the rest fills the whole 4096-byte buffer, the
// buffer has no NUL at all. Both live in heap blocks of exactly their size, so AddressSanitizer
// stops any read past them; a read past one text field into the next shows in the block, which
// must equal the one built here from the report's rows with each value read from the record's
// bytes at the offset and width the item table gives.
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

// An item's value read straight from the record's bytes at the table's offset and width, as the
// row shows it.
std::string RawItemValue(const unsigned char *record, tolvex::RecordItem item, ReportRow::Shown shown)
{
    const tolvex::RecordItemInfo &info = tolvex::InfoOf(item);
    const char *field = reinterpret_cast<const char *>(record + info.offset);
    if (info.IsText())
        return std::string(field, strnlen(field, info.width));
    int32_t number = 0;
    std::memcpy(&number, field, sizeof number);
    char text[32];
    if (shown == ReportRow::Shown::DecimalAndHex)
        std::snprintf(text, sizeof text, "%d,%02X", number, static_cast<unsigned>(number));
    else
        std::snprintf(text, sizeof text, "%d", number);
    return text;
}

std::string ExpectedBlock(const unsigned char *record, const char *text)
{
    std::string block = "TolvexGetCardData:\r\n";
    for (const ReportRow &row : ReportRows())
        AppendReportRow(block, row, [&](std::string &out, tolvex::RecordItem item) {
            out += RawItemValue(record, item, row.shown);
        });
    return block + "TolvexGetCardDataStr:\r\n" + std::string(text, strnlen(text, TOLVEX_CARD_TEXT_SIZE));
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

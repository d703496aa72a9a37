/*
 * Holds the fixed table that lays out the record's part of the report, one entry per line; items
 * that share an entry share its line.
 */
#include "ReportRows.h"

const std::vector<ReportRow> &ReportRows()
{
    using Item = tolvex::RecordItem;
    // Built once, on the first call, so the returned reference stays valid. An entry without a
    // Shown value gets AsIs. A new record item needs a place here, since ReportRowsTest expects
    // each item exactly once.
    static const std::vector<ReportRow> rows = {
        {{Item::ReaderID}, ReportRow::Shown::DecimalAndHex},
        {{Item::CardSwipeStatus}},
        {{Item::CardData}, ReportRow::Shown::ThenEmptyLine},
        {{Item::CardDataMasked}},
        {{Item::TK1DcdStatus, Item::TK2DcdStatus, Item::TK3DcdStatus}},
        {{Item::DeviceSerial}},
        {{Item::EncodeType, Item::EncodeTypeCode}},
        {{Item::DUKPTKSN}},
        {{Item::FirstName}},
        {{Item::LastName}},
        {{Item::Year}},
        {{Item::Month}},
        {{Item::PAN}},
        {{Item::DUKPTSessionID}},
        {{Item::Track1Len, Item::Track2Len, Item::Track3Len}},
        {{Item::MaskedTrack1Len, Item::MaskedTrack2Len, Item::MaskedTrack3Len}},
        {{Item::Track1}},
        {{Item::Track2}},
        {{Item::Track3}},
        {{Item::MaskedTrack1}},
        {{Item::MaskedTrack2}},
        {{Item::MaskedTrack3}},
        {{Item::Fluxmark}},
        {{Item::FluxmarkLength}},
        {{Item::FluxmarkStatus, Item::FluxmarkStatusCode}},
    };
    return rows;
}

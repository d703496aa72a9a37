#include "Scrub.h"

#include "Iso7813.h"
#include "RecordItems.h"
#include "TextHelpers.h"
#include "TolvexText.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace tolvexrec {
namespace {

using tolvex::kMaskCharacter;
using tolvex::RecordItem;
using tolvex::Track;

// The shortest card number a reader masks.
constexpr size_t kShortestCardNumber = 12;
// CardSwipeStatus: the reader did not encrypt the swipe (docs/swipe-report.md).
constexpr int32_t kSwipeNotEncrypted = 2;
// A key serial number's hex digits.
constexpr size_t kKsnDigits = 20;
// A delimited text whose delimiter stands inside its items more often than this is not worth
// reading item by item: it is masked whole.
constexpr size_t kMostParts = 256;
// Readings of a delimited text that fit the reader's layout equally well, compared at most.
constexpr size_t kMostReadings = 256;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHexLetter(char c)
{
    return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsLetterOrDigit(char c)
{
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string MaskLettersAndDigits(std::string_view text)
{
    std::string masked(text);
    for (char &c : masked)
        if (IsLetterOrDigit(c))
            c = kMaskCharacter;
    return masked;
}

// The PAN rule over the places of `text` that hold a digit or a mask character, whatever else
// (spaces, dashes) stands between them.
std::string MaskPanPlaces(std::string_view text)
{
    std::vector<size_t> places;
    for (size_t at = 0; at < text.size(); ++at)
        if (IsDigit(text[at]) || text[at] == kMaskCharacter)
            places.push_back(at);
    const std::string rule = tolvex::MaskPan(std::string(places.size(), '0'));
    std::string masked(text);
    for (size_t k = 0; k < places.size(); ++k)
        if (rule[k] == kMaskCharacter)
            masked[places[k]] = kMaskCharacter;
    return masked;
}

// A name keeps its spaces and the surname's slash only.
std::string MaskName(std::string_view name)
{
    std::string masked(name);
    for (char &c : masked)
        if (c != ' ' && c != '/')
            c = kMaskCharacter;
    return masked;
}

// A track (as read, as the reader masked it, or in the hex form of track-2-equivalent data,
// "4000123412349876D28121011234567F") as a secure reader masks it: the PAN's visible digits, the
// expiry and the name (when kept) stay, every other digit is hidden and the LRC dropped. A text
// that does not read as the track is masked whole.
std::string MaskTrackText(Track track, std::string_view text, bool keepNames)
{
    if (text.size() >= 2 && text[text.size() - 2] == '?')
        text.remove_suffix(1);
    if (text.empty())
        return {};
    size_t panAt = 0;
    if (track == Track::One && text[0] == '%')
        panAt = 2;
    else if (track != Track::One && text[0] == ';')
        panAt = track == Track::Three ? 3 : 1;
    size_t panEnd = std::min(panAt, text.size());
    while (panEnd < text.size() &&
           (IsDigit(text[panEnd]) || text[panEnd] == kMaskCharacter || text[panEnd] == ' '))
        ++panEnd;
    const bool separated =
        panEnd < text.size() && (text[panEnd] == (track == Track::One ? '^' : '=') ||
                                 (track != Track::One && (text[panEnd] == 'D' || text[panEnd] == 'd')));
    if (panEnd == panAt || !separated)
        return MaskLettersAndDigits(text);
    std::string masked(text);
    masked.replace(panAt, panEnd - panAt, MaskPanPlaces(text.substr(panAt, panEnd - panAt)));
    size_t restAt = panEnd + 1;
    if (track == Track::One) {
        const size_t nameEnd = text.find('^', restAt);
        if (nameEnd == std::string_view::npos)
            return MaskLettersAndDigits(text);
        if (!keepNames)
            masked.replace(restAt, nameEnd - restAt, MaskName(text.substr(restAt, nameEnd - restAt)));
        restAt = nameEnd + 1;
    }
    size_t hiddenFrom = restAt;
    const std::string_view expiry = text.substr(std::min(restAt, text.size()), 4);
    if (track != Track::Three && expiry.size() == 4 && std::all_of(expiry.begin(), expiry.end(), IsDigit))
        hiddenFrom += 4;
    for (size_t at = hiddenFrom; at < masked.size(); ++at)
        if (IsDigit(masked[at]))
            masked[at] = kMaskCharacter;
    return masked;
}

// The tracks one after the other, as the card data holds them: each masked as its own track.
std::string MaskTracksText(std::string_view text, bool keepNames)
{
    std::string masked;
    int laterTracks = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t next = std::min(text.find_first_of("%;", at + 1), text.size());
        const std::string_view piece = text.substr(at, next - at);
        const Track track = piece[0] == '%' ? Track::One : laterTracks++ == 0 ? Track::Two : Track::Three;
        masked += MaskTrackText(track, piece, keepNames);
        at = next;
    }
    return masked;
}

// Track-2-equivalent data at the start: a PAN's digits, its separator and an expiry.
bool StartsWithTrackEquivalent(std::string_view text)
{
    size_t digits = 0;
    while (digits < text.size() && IsDigit(text[digits]))
        ++digits;
    if (digits < kShortestCardNumber || digits > 19 || digits + 5 > text.size())
        return false;
    const char separator = text[digits];
    const std::string_view expiry = text.substr(digits + 1, 4);
    return (separator == 'D' || separator == 'd' || separator == '=') &&
           std::all_of(expiry.begin(), expiry.end(), IsDigit);
}

// What a reader sends as ciphertext: hex digits, and no track in its hex form.
bool IsCiphertext(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return IsDigit(c) || IsHexLetter(c); }) &&
           !StartsWithTrackEquivalent(text);
}

template <size_t Width> void ReplaceField(char (&field)[Width], std::string_view text)
{
    std::memset(field, 0, Width);
    tolvex::CopyBounded(field, Width, text);
}

// The record's items as the delimited text joins them, with the numbers as the text wrote them.
struct ItemSpan
{
    size_t begin = 0;
    size_t end = 0;
};

constexpr size_t Index(RecordItem item)
{
    return static_cast<size_t>(item);
}
constexpr size_t kFirstNumber = Index(RecordItem::ReaderID);

// The number a text item's length is recorded in, where the reader records one.
std::optional<RecordItem> LengthItemOf(RecordItem item)
{
    switch (item) {
    case RecordItem::Track1:
        return RecordItem::Track1Len;
    case RecordItem::Track2:
        return RecordItem::Track2Len;
    case RecordItem::Track3:
        return RecordItem::Track3Len;
    case RecordItem::MaskedTrack1:
        return RecordItem::MaskedTrack1Len;
    case RecordItem::MaskedTrack2:
        return RecordItem::MaskedTrack2Len;
    case RecordItem::MaskedTrack3:
        return RecordItem::MaskedTrack3Len;
    default:
        return std::nullopt;
    }
}

// Reads the delimited text back into the record's items. The numbers come last and hold no
// delimiter (one without digits or minus signs); the texts before them may, and where they do,
// the reading that fits the reader's layout best (the tracks' recorded lengths, the Fluxmark's,
// two-digit expiry items, the card data as the tracks one after another) is taken. nullopt when
// no reading fits, or several fit alike and scrub differently: the caller masks the text whole.
class DelimitedReading
{
public:
    DelimitedReading(std::string_view text, std::string_view delimiter, const ScrubOptions &options)
        : text_(text), delimiter_(delimiter), options_(options)
    {}

    std::optional<std::string> Scrubbed(bool &masked)
    {
        if (delimiter_.empty() ||
            std::any_of(delimiter_.begin(), delimiter_.end(), [](char c) { return IsDigit(c) || c == '-'; }))
            return std::nullopt;
        for (size_t at = 0;;) {
            const size_t found = text_.find(delimiter_, at);
            parts_.push_back({at, found == std::string_view::npos ? text_.size() : found});
            if (found == std::string_view::npos || parts_.size() > kMostParts)
                break;
            at = found + delimiter_.size();
        }
        constexpr size_t kNumbers = tolvex::kRecordItems.size() - kFirstNumber;
        constexpr size_t kTexts = kFirstNumber;
        if (parts_.size() > kMostParts || parts_.size() < kNumbers + kTexts)
            return std::nullopt;
        textParts_ = parts_.size() - kNumbers;
        for (size_t k = 0; k < kNumbers; ++k) {
            const ItemSpan part = parts_[textParts_ + k];
            const std::string_view number = text_.substr(part.begin, part.end - part.begin);
            const std::optional<int32_t> value = tolvex::WholeNumber(number);
            if (!value || std::to_string(*value) != number)
                return std::nullopt;
            numbers_[k] = *value;
        }
        // best_[i][a]: the best score of items i.. read from part a on; kNoReading where none fits.
        best_.assign(kTexts + 1, std::vector<int>(textParts_ + 1, kNoReading));
        best_[kTexts][textParts_] = 0;
        for (size_t i = kTexts; i-- > 0;)
            for (size_t a = 0; a < textParts_; ++a)
                for (size_t b = a; b < textParts_; ++b) {
                    const int rest = best_[i + 1][b + 1];
                    const std::optional<int> score = ItemScore(i, a, b);
                    if (rest != kNoReading && score)
                        best_[i][a] = std::max(best_[i][a], rest + *score);
                }
        if (best_[0][0] == kNoReading)
            return std::nullopt;
        std::vector<ItemSpan> spans;
        Enumerate(0, 0, spans);
        if (readings_.size() >= kMostReadings)
            return std::nullopt;
        // Among the best, the readings whose card data is their tracks one after the other.
        int mostJoined = -1;
        std::optional<std::string> chosen;
        bool alike = true;
        for (const std::vector<ItemSpan> &reading : readings_) {
            bool readingMasked = false;
            int joined = 0;
            std::string scrubbed = Scrub(reading, readingMasked, joined);
            if (joined > mostJoined) {
                mostJoined = joined;
                chosen = std::move(scrubbed);
                masked = readingMasked;
                alike = true;
            } else if (joined == mostJoined && scrubbed != *chosen) {
                alike = false;
            }
        }
        return alike ? chosen : std::nullopt;
    }

private:
    static constexpr int kNoReading = -1;

    std::string_view Span(ItemSpan span) const { return text_.substr(span.begin, span.end - span.begin); }

    int32_t Number(RecordItem item) const { return numbers_[Index(item) - kFirstNumber]; }

    // Item i as parts a to b: nullopt where it cannot be that item, else how well it fits the
    // reader's layout.
    std::optional<int> ItemScore(size_t i, size_t a, size_t b) const
    {
        const std::string_view item = Span({parts_[a].begin, parts_[b].end});
        if (item.size() >= tolvex::kRecordItems[i].width)
            return std::nullopt;
        const auto which = static_cast<RecordItem>(i);
        const auto startsWith = [&](std::string_view starts) {
            return item.empty() || starts.find(item[0]) != std::string_view::npos;
        };
        const auto hex = [&] {
            return std::all_of(item.begin(), item.end(), [](char c) { return IsDigit(c) || IsHexLetter(c); });
        };
        int score = 0;
        if (const std::optional<RecordItem> length = LengthItemOf(which))
            score += 2 * (Number(*length) == static_cast<int64_t>(item.size()));
        const bool encrypted = (Number(RecordItem::CardSwipeStatus) & kSwipeNotEncrypted) == 0;
        switch (which) {
        case RecordItem::Fluxmark:
            score += 2 * (2 * static_cast<int64_t>(Number(RecordItem::FluxmarkLength)) ==
                          static_cast<int64_t>(item.size()));
            score += hex();
            break;
        case RecordItem::CardData:
        case RecordItem::Track1:
        case RecordItem::Track2:
        case RecordItem::Track3:
            score += encrypted && hex();
            break;
        case RecordItem::DUKPTSessionID:
        case RecordItem::DeviceSerial:
            score += hex();
            break;
        case RecordItem::DUKPTKSN:
            score += item.empty() || (item.size() == kKsnDigits && hex());
            break;
        case RecordItem::CardDataMasked:
            score += startsWith("%;");
            break;
        case RecordItem::MaskedTrack1:
            score += startsWith("%");
            break;
        case RecordItem::MaskedTrack2:
        case RecordItem::MaskedTrack3:
            score += startsWith(";");
            break;
        case RecordItem::PAN:
            score += std::all_of(item.begin(), item.end(), [](char c) {
                return IsDigit(c) || c == kMaskCharacter || c == ' ' || c == '-';
            });
            break;
        case RecordItem::Month:
        case RecordItem::Year:
            score += item.empty() || (item.size() == 2 && IsDigit(item[0]) && IsDigit(item[1]));
            break;
        default:
            break;
        }
        return score;
    }

    void Enumerate(size_t i, size_t a, std::vector<ItemSpan> &spans)
    {
        if (readings_.size() >= kMostReadings)
            return;
        if (i == kFirstNumber) {
            readings_.push_back(spans);
            return;
        }
        for (size_t b = a; b < textParts_; ++b) {
            const int rest = best_[i + 1][b + 1];
            const std::optional<int> score = ItemScore(i, a, b);
            if (rest == kNoReading || !score || rest + *score != best_[i][a])
                continue;
            spans.push_back({parts_[a].begin, parts_[b].end});
            Enumerate(i + 1, b + 1, spans);
            spans.pop_back();
        }
    }

    std::string Scrub(const std::vector<ItemSpan> &reading, bool &masked, int &joined) const
    {
        TolvexCardData record{};
        for (size_t i = 0; i < reading.size(); ++i)
            tolvex::SetItemText(record, tolvex::kRecordItems[i], Span(reading[i]));
        for (size_t k = 0; k < numbers_.size(); ++k)
            tolvex::SetItemNumber(record, tolvex::kRecordItems[kFirstNumber + k], numbers_[k]);
        const auto joinedTracks = [&](RecordItem first) {
            const size_t f = Index(first);
            return std::string(Span(reading[f])) + std::string(Span(reading[f + 1])) +
                   std::string(Span(reading[f + 2]));
        };
        joined =
            (Span(reading[Index(RecordItem::CardDataMasked)]) == joinedTracks(RecordItem::MaskedTrack1)) +
            (Span(reading[Index(RecordItem::CardData)]) == joinedTracks(RecordItem::Track1));
        const ScrubbedRecord scrubbed = ScrubRecord(record, options_);
        masked = scrubbed.masked;
        const std::vector<std::string> items = tolvex::RecordItemTexts(scrubbed.record);
        std::string text;
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                text += delimiter_;
            // The numbers as the library wrote them.
            text +=
                i < reading.size() ? items[i] : std::string(Span(parts_[textParts_ + i - reading.size()]));
        }
        return text;
    }

    std::string_view text_;
    std::string_view delimiter_;
    const ScrubOptions &options_;
    std::vector<ItemSpan> parts_;
    size_t textParts_ = 0;
    std::array<int32_t, tolvex::kRecordItems.size() - kFirstNumber> numbers_{};
    std::vector<std::vector<int>> best_;
    std::vector<std::vector<ItemSpan>> readings_;
};

} // namespace

// "12AB" qualifies; "1234", "12=AB" and an empty text do not.
bool LooksEncrypted(std::string_view text)
{
    bool letter = false;
    for (const char c : text) {
        if (IsHexLetter(c))
            letter = true;
        else if (!IsDigit(c))
            return false;
    }
    return letter;
}

ScrubbedText MaskCardNumbers(std::string_view text)
{
    ScrubbedText scrubbed{std::string(text), false};
    if (LooksEncrypted(text))
        return scrubbed;
    size_t at = 0;
    while (at < text.size()) {
        if (!IsDigit(text[at])) {
            ++at;
            continue;
        }
        // Digits, and single spaces or dashes between groups of them.
        size_t end = at;
        size_t digits = 0;
        while (end < text.size()) {
            if (IsDigit(text[end])) {
                ++digits;
                ++end;
            } else if ((text[end] == ' ' || text[end] == '-') && end + 1 < text.size() &&
                       IsDigit(text[end + 1])) {
                ++end;
            } else {
                break;
            }
        }
        if (digits >= kShortestCardNumber) {
            scrubbed.text.replace(at, end - at, MaskPanPlaces(text.substr(at, end - at)));
            scrubbed.masked = true;
        }
        at = end;
    }
    return scrubbed;
}

ScrubbedRecord ScrubRecord(const TolvexCardData &record, const ScrubOptions &options)
{
    ScrubbedRecord scrubbed{record, false};
    TolvexCardData &r = scrubbed.record;
    const bool keepNames = options.keepNames;
    // `masked` says that card data was hidden; masking a name by default does not count.
    const auto set = [&](auto &field, const std::string &text, bool counts) {
        if (text == TolvexFieldText(field))
            return;
        ReplaceField(field, text);
        scrubbed.masked |= counts;
    };
    const auto maskTrack = [&](auto &field, Track track) {
        const std::string_view text = TolvexFieldText(field);
        set(field, MaskTrackText(track, text, keepNames), MaskTrackText(track, text, true) != text);
    };
    maskTrack(r.MaskedTrack1, Track::One);
    maskTrack(r.MaskedTrack2, Track::Two);
    maskTrack(r.MaskedTrack3, Track::Three);
    const std::string_view tracks = TolvexFieldText(record.CardDataMasked);
    set(r.CardDataMasked, MaskTracksText(tracks, keepNames), MaskTracksText(tracks, true) != tracks);

    // A clear item gives way to the reader's masked form of it (as scrubbed above), or to this
    // side's mask where the reader sent none.
    const bool encrypted =
        !TolvexFieldText(record.DUKPTKSN).empty() && (record.CardSwipeStatus & kSwipeNotEncrypted) == 0;
    const auto replaceClear = [&](auto &field, const auto &maskedField, auto maskOwn) {
        const std::string_view text = TolvexFieldText(field);
        if (text.empty() || (encrypted && IsCiphertext(text)))
            return;
        const std::string_view maskedText = TolvexFieldText(maskedField);
        set(field, maskedText.empty() ? maskOwn(text) : std::string(maskedText), true);
    };
    const auto trackMask = [&](Track track) {
        return [track, keepNames](std::string_view text) { return MaskTrackText(track, text, keepNames); };
    };
    replaceClear(r.CardData, r.CardDataMasked,
                 [&](std::string_view text) { return MaskTracksText(text, keepNames); });
    replaceClear(r.Track1, r.MaskedTrack1, trackMask(Track::One));
    replaceClear(r.Track2, r.MaskedTrack2, trackMask(Track::Two));
    replaceClear(r.Track3, r.MaskedTrack3, trackMask(Track::Three));

    set(r.PAN, MaskPanPlaces(TolvexFieldText(record.PAN)), true);
    // No other item is card data; a card number that strayed into one is masked all the same.
    const auto net = [&](auto &field) { set(field, MaskCardNumbers(TolvexFieldText(field)).text, true); };
    if (!keepNames) {
        set(r.FirstName, MaskName(TolvexFieldText(record.FirstName)), false);
        set(r.LastName, MaskName(TolvexFieldText(record.LastName)), false);
    } else {
        net(r.FirstName);
        net(r.LastName);
    }
    net(r.Fluxmark);
    net(r.EncodeType);
    net(r.FluxmarkStatus);
    net(r.DUKPTSessionID);
    net(r.DeviceSerial);
    net(r.DUKPTKSN);
    net(r.Month);
    net(r.Year);
    return scrubbed;
}

ScrubbedText ScrubDelimitedText(std::string_view text, std::string_view delimiter,
                                const ScrubOptions &options)
{
    ScrubbedText scrubbed;
    if (text.empty())
        return scrubbed;
    DelimitedReading reading(text, delimiter, options);
    if (std::optional<std::string> items = reading.Scrubbed(scrubbed.masked)) {
        scrubbed.text = std::move(*items);
        return scrubbed;
    }
    // No reading to trust: the text's shape only, its delimiters kept.
    size_t at = 0;
    for (;;) {
        const size_t found = delimiter.empty() ? std::string_view::npos : text.find(delimiter, at);
        scrubbed.text +=
            MaskLettersAndDigits(text.substr(at, found == std::string_view::npos ? found : found - at));
        if (found == std::string_view::npos)
            break;
        scrubbed.text += delimiter;
        at = found + delimiter.size();
    }
    scrubbed.masked = scrubbed.text != text;
    return scrubbed;
}

} // namespace tolvexrec

/*
 * Turns the three tracks of a stripe into a full card record, as a reader with its own encryption
 * key would report it. Read checks and masks the tracks, parses those that decode, encrypts their
 * joined text, adds the Fluxmark and device constants, and lists the finished record as items. The
 * base key, the current key serial number and the loaded key device are kept between swipes, and
 * LoadKey keeps the three in step. A missing cipher does not stop a swipe: it is reported with a
 * status bit and no encrypted data. There is no locking here, so callers must serialize access.
 */
#include "SecureReader.h"

#include "TextHelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tolvexsim {
namespace {

// The simulated device's identity.
constexpr const char *kDeviceSerial = "B32A1F07";
constexpr const char *kDukptSessionId = "5A3C9E0177B2D4F1";
constexpr int32_t kReaderId = 1;
constexpr const char *kEncodeType = "ISO/ABA";
constexpr const char *kFluxmarkGood = "GOOD";

constexpr size_t kFluxmarkBytes = 32;
// How many bytes of a stripe's Fluxmark differ from one swipe to the next, and by how much at most.
constexpr int kFluxmarkJitteredBytes = 3;
constexpr int kFluxmarkJitter = 2;

template <size_t Width> void SetText(char (&field)[Width], const std::string &text)
{
    CopyBounded(field, Width, text);
}

// The decoded size must match exactly, with no padding or cutting: a 16-byte key needs 32 hex
// digits, and 30 or 34 give nullopt.
template <class Bytes> std::optional<Bytes> BytesFromHex(std::string_view hex)
{
    const std::optional<std::vector<uint8_t>> decoded = DecodeHex(hex);
    Bytes bytes{};
    if (!decoded || decoded->size() != bytes.size())
        return std::nullopt;
    std::copy(decoded->begin(), decoded->end(), bytes.begin());
    return bytes;
}

uint64_t Fnv1a(const std::string &text)
{
    uint64_t hash = 0xCBF29CE484222325u;
    for (unsigned char c : text)
        hash = (hash ^ c) * 0x100000001B3u;
    return hash;
}

// Moves the caller's state on at every call, so repeated calls give a repeatable sequence. The
// arithmetic relies on unsigned 64-bit wrap-around.
uint64_t SplitMix(uint64_t &state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// The stripe's magnetic signature: the same bytes for one card, a few of them a little off on
// every swipe, as a head never reads the same flux twice.
std::string Fluxmark(const Stripe &stripe, uint32_t swipeNumber)
{
    uint64_t cardState = Fnv1a(stripe[0] + stripe[1] + stripe[2]);
    std::vector<uint8_t> bytes(kFluxmarkBytes);
    for (uint8_t &byte : bytes)
        byte = static_cast<uint8_t>(SplitMix(cardState));
    // The 32 draws above depend on the card alone. Mixing the swipe number into both halves, so
    // that 5 becomes 0x0000000500000005, gives every swipe its own changes, yet the same stripe
    // and number always repeat the same result.
    uint64_t swipeState = cardState ^ (uint64_t{swipeNumber} << 32 | swipeNumber);
    for (int i = 0; i < kFluxmarkJitteredBytes; ++i) {
        const uint64_t draw = SplitMix(swipeState);
        // The low five bits of the draw pick the byte, bit 8 picks a step of 1 or 2 and bit 16 its
        // sign. Two draws may land on the same byte, so fewer than three bytes can change.
        const int step = static_cast<int>((draw >> 8) % kFluxmarkJitter) + 1;
        const int change = (draw >> 16) & 1 ? step : -step;
        uint8_t &byte = bytes[draw % kFluxmarkBytes];
        byte = static_cast<uint8_t>(byte + change);
    }
    return EncodeHex(bytes.data(), bytes.size());
}

int32_t DecodeStatus(Track track, const std::string &text)
{
    if (text.empty())
        return kTrackBlank;
    return LrcMatches(track, text) ? kTrackDecoded : kTrackLrcError;
}

int32_t Length(const char *text)
{
    return static_cast<int32_t>(std::strlen(text));
}

// Every value of the record as TolvexGetCardDataStr lists it: the texts, then the integers in
// decimal, all in the record's own order.
std::vector<std::string> RecordItems(const TolvexCardData &record)
{
    std::vector<std::string> items;
    // Empty texts are listed too, so the 19 texts and 14 integers keep their positions whatever
    // the card held. The texts are read up to their NUL, which SetText must have written.
    for (const char *text :
         {record.CardData, record.CardDataMasked, record.Track1, record.Track2, record.Track3,
          record.MaskedTrack1, record.MaskedTrack2, record.MaskedTrack3, record.Fluxmark,
          record.EncodeType, record.FluxmarkStatus, record.DUKPTSessionID, record.DeviceSerial,
          record.DUKPTKSN, record.FirstName, record.LastName, record.PAN, record.Month,
          record.Year})
        items.push_back(text);
    for (int32_t number :
         {record.ReaderID, record.FluxmarkLength, record.FluxmarkStatusCode, record.Track1Len,
          record.Track2Len, record.Track3Len, record.MaskedTrack1Len, record.MaskedTrack2Len,
          record.MaskedTrack3Len, record.EncodeTypeCode, record.TK1DcdStatus, record.TK2DcdStatus,
          record.TK3DcdStatus, record.CardSwipeStatus})
        items.push_back(std::to_string(number));
    return items;
}

} // namespace

std::optional<DoubleLengthKey> KeyFromHex(std::string_view hex)
{
    return BytesFromHex<DoubleLengthKey>(hex);
}

std::optional<KeySerialNumber> KsnFromHex(std::string_view hex)
{
    const std::optional<KeySerialNumber> ksn = BytesFromHex<KeySerialNumber>(hex);
    if (!ksn || !IsUsableKsnCounter(KsnCounter(*ksn)))
        return std::nullopt;
    return ksn;
}

SecureReader::SecureReader(const DoubleLengthKey &baseDerivationKey, const KeySerialNumber &ksn)
    : baseDerivationKey_(baseDerivationKey)
{
    LoadKey(ksn);
}

// Stores the serial number before trying the cipher, so it survives a failure and
// SetBaseDerivationKey can try again with it. On failure no device remains, and Read cannot go on
// encrypting under the previous key.
void SecureReader::LoadKey(const KeySerialNumber &ksn)
{
    ksn_ = ksn;
    try {
        dukpt_.emplace(baseDerivationKey_, ksn);
    } catch (const std::exception &) {
        dukpt_.reset();
    }
}

void SecureReader::SetBaseDerivationKey(const DoubleLengthKey &baseDerivationKey)
{
    baseDerivationKey_ = baseDerivationKey;
    LoadKey(ksn_);
}

void SecureReader::SetKsn(const KeySerialNumber &ksn)
{
    LoadKey(ksn);
}

std::string SecureReader::DescribeKeys() const
{
    std::string text = "KSN " + EncodeHex(ksn_.data(), ksn_.size());
    try {
        // Encrypts eight zero bytes under the base key and shows the first three bytes of the
        // result, which identify the key without revealing it. This does not touch dukpt_, so no
        // swipe key is used up.
        const std::vector<uint8_t> check = EncryptCardData(baseDerivationKey_, std::string(8, '\0'));
        text += " key check value " + EncodeHex(check.data(), 3);
    } catch (const std::exception &) {
        text += " (no cipher on this system: swipes are not encrypted)";
    }
    if (!NextKsnCounter(KsnCounter(ksn_)))
        text += " - counter used up: swipes are no longer encrypted";
    if (KeyFromHex(kPublicTestKeyHex) == baseDerivationKey_)
        text += " - PUBLIC TEST KEY: anyone can decrypt this data, never use it for real cards";
    return text;
}

CardSwipe SecureReader::Read(const Stripe &stripe)
{
    constexpr Track kTracks[] = {Track::One, Track::Two, Track::Three};
    int32_t statuses[3];
    std::string masked[3];
    std::optional<TrackFields> fields[3];
    for (int i = 0; i < 3; ++i) {
        statuses[i] = DecodeStatus(kTracks[i], stripe[i]);
        masked[i] = MaskTrack(kTracks[i], stripe[i]);
        // A track with an LRC error is still reported and masked, but its fields are not trusted
        // for the name, number or expiry.
        if (statuses[i] == kTrackDecoded)
            fields[i] = ParseTrack(kTracks[i], stripe[i]);
    }
    // A reader takes the account number and expiry from track 2 when it can, the name only
    // track 1 has.
    const std::optional<TrackFields> &account = fields[1] ? fields[1] : fields[0];

    CardSwipe swipe;
    TolvexCardData &record = swipe.record;
    SetText(record.Track1, stripe[0]);
    SetText(record.Track2, stripe[1]);
    SetText(record.Track3, stripe[2]);
    SetText(record.MaskedTrack1, masked[0]);
    SetText(record.MaskedTrack2, masked[1]);
    SetText(record.MaskedTrack3, masked[2]);
    SetText(record.CardDataMasked, masked[0] + masked[1] + masked[2]);
    record.CardSwipeStatus = 0;
    if (std::find(std::begin(statuses), std::end(statuses), kTrackLrcError) != std::end(statuses))
        record.CardSwipeStatus |= kSwipeTrackError;

    std::optional<DukptDevice::Transaction> transaction;
    try {
        if (dukpt_)
            transaction = dukpt_->Encrypt(stripe[0] + stripe[1] + stripe[2]);
    } catch (const std::exception &) {
        // The platform's cipher failed: the swipe is still reported, unencrypted.
    }
    // With no key loaded, or after the cipher has thrown, CardData and DUKPTKSN stay empty.
    // Together with a track error the status is then 1 | 2 = 3.
    if (transaction) {
        ksn_ = transaction->ksn;
        SetText(record.CardData, EncodeHex(transaction->encrypted.data(), transaction->encrypted.size()));
        SetText(record.DUKPTKSN, EncodeHex(transaction->ksn.data(), transaction->ksn.size()));
    } else {
        record.CardSwipeStatus |= kSwipeNotEncrypted;
    }

    const std::string fluxmark = Fluxmark(stripe, ++swipesRead_);
    SetText(record.Fluxmark, fluxmark);
    record.FluxmarkLength = static_cast<int32_t>(fluxmark.size() / 2);
    SetText(record.FluxmarkStatus, kFluxmarkGood);
    record.FluxmarkStatusCode = 0;
    SetText(record.EncodeType, kEncodeType);
    record.EncodeTypeCode = 0;
    SetText(record.DUKPTSessionID, kDukptSessionId);
    SetText(record.DeviceSerial, kDeviceSerial);
    record.ReaderID = kReaderId;

    if (fields[0]) {
        const std::string &name = fields[0]->name;
        // TEST/CARD ONE gives the last name TEST and the first name CARD ONE. Without a slash the
        // whole name goes to LastName.
        const size_t slash = name.find('/');
        SetText(record.LastName, name.substr(0, slash));
        if (slash != std::string::npos)
            SetText(record.FirstName, name.substr(slash + 1));
    }
    // The expiry is year first: 3012 gives Year 30 and Month 12. When neither track 1 nor track 2
    // was parsed, the three fields stay empty.
    if (account) {
        SetText(record.PAN, account->pan);
        SetText(record.Year, account->expiry.substr(0, 2));
        SetText(record.Month, account->expiry.substr(2, 2));
    }
    // Measured on the record rather than the stripe, so a text cut to fit its field still has a
    // matching length.
    record.Track1Len = Length(record.Track1);
    record.Track2Len = Length(record.Track2);
    record.Track3Len = Length(record.Track3);
    record.MaskedTrack1Len = Length(record.MaskedTrack1);
    record.MaskedTrack2Len = Length(record.MaskedTrack2);
    record.MaskedTrack3Len = Length(record.MaskedTrack3);
    record.TK1DcdStatus = statuses[0];
    record.TK2DcdStatus = statuses[1];
    record.TK3DcdStatus = statuses[2];

    // Must come last, because the items are copies of the finished record.
    swipe.items = RecordItems(record);
    return swipe;
}

} // namespace tolvexsim

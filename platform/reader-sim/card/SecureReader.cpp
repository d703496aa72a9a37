#include "SecureReader.h"

#include "Fluxmark.h"
#include "Iso7813.h"
#include "RecordItems.h"
#include "TextHelpers.h"
#include "TolvexReaderFacts.h"

#include <algorithm>
#include <cstring>

namespace tolvexsim {

using tolvex::CopyBounded;
using tolvex::EncodeHex;
using tolvex::EqualsIgnoringCase;
using tolvex::LrcMatches;
using tolvex::MaskPan;
using tolvex::MaskTrack;
using tolvex::ParseTrack;
using tolvex::QuotedWord;
using tolvex::RecordItemTexts;
using tolvex::Track;
using tolvex::TrackFields;

namespace {

// The simulated device's identity.
constexpr const char *kDeviceSerial = "B32A1F07";
constexpr const char *kDukptSessionId = "5A3C9E0177B2D4F1";
constexpr int32_t kReaderId = 1;
constexpr const char *kEncodeType = "ISO/ABA";
constexpr const char *kFluxmarkGood = "GOOD";

template <size_t Width> void SetText(char (&field)[Width], const std::string &text)
{
    CopyBounded(field, Width, text);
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

SettingReply Accepted(std::string text)
{
    return {true, "OK " + std::move(text)};
}

SettingReply Rejected(std::string why)
{
    return {false, "ERROR: " + std::move(why)};
}

} // namespace

SettingReply SecureReader::ChooseSecurityLevel(std::string_view name)
{
    if (EqualsIgnoringCase(name, TOLVEX_SECURITY_ENCRYPTING))
        level_ = SecurityLevel::Encrypting;
    else if (EqualsIgnoringCase(name, TOLVEX_SECURITY_CLEAR))
        level_ = SecurityLevel::Clear;
    else
        return Rejected("security needs encrypting or clear, not " + QuotedWord(name));
    return Accepted(level_ == SecurityLevel::Clear
                        ? "security clear: tracks and PAN are sent unencrypted"
                        : "security encrypting: tracks are sent encrypted, the PAN masked");
}

SettingReply SecureReader::ChooseForm(std::string_view name)
{
    if (const std::optional<std::string> refusal = keys_.ChooseForm(name))
        return Rejected(*refusal);
    return Accepted("form " + std::string(NameOf(keys_.Form())) + ", " + DescribeKeys());
}

SettingReply SecureReader::LoadBaseDerivationKey(std::string_view hexOrTest)
{
    return Applied(keys_.LoadBaseDerivationKey(hexOrTest));
}

SettingReply SecureReader::SetKsn(std::string_view hex)
{
    return Applied(keys_.SetKsn(hex));
}

SettingReply SecureReader::LoadInitialKey(std::string_view keyHex, std::string_view ksnHex)
{
    return Applied(keys_.LoadInitialKey(keyHex, ksnHex));
}

SettingReply SecureReader::Applied(const std::optional<std::string> &refusal) const
{
    return refusal ? Rejected(*refusal) : Accepted(DescribeKeys());
}

std::string SecureReader::DescribeKeys() const
{
    std::string text = keys_.Describe();
    if (level_ == SecurityLevel::Clear)
        text += " - SECURITY CLEAR: swipes are sent unencrypted";
    return text;
}

std::string SecureReader::Configuration() const
{
    const char *const key = !keys_.HoldsKey() ? TOLVEX_KEY_NONE
                            : keys_.UsedUp()  ? TOLVEX_KEY_USED_UP
                                              : TOLVEX_KEY_USABLE;
    const Bytes &ksn = keys_.Ksn();
    return TOLVEX_CONFIG_DUKPT_FORM "=" + std::string(NameOf(keys_.Form())) + " " TOLVEX_CONFIG_KSN "=" +
           EncodeHex(ksn.data(), ksn.size()) + " " TOLVEX_CONFIG_KEY "=" + key +
           " " TOLVEX_CONFIG_SECURITY "=" +
           (level_ == SecurityLevel::Clear ? TOLVEX_SECURITY_CLEAR : TOLVEX_SECURITY_ENCRYPTING);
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
        if (statuses[i] == kTrackDecoded)
            fields[i] = ParseTrack(kTracks[i], stripe[i]);
    }
    // A reader takes the account number and expiry from track 2 when it can, the name only
    // track 1 has.
    const std::optional<TrackFields> &account = fields[1] ? fields[1] : fields[0];

    CardSwipe swipe;
    TolvexCardData record = {};
    SetText(record.MaskedTrack1, masked[0]);
    SetText(record.MaskedTrack2, masked[1]);
    SetText(record.MaskedTrack3, masked[2]);
    SetText(record.CardDataMasked, masked[0] + masked[1] + masked[2]);
    if (std::find(std::begin(statuses), std::end(statuses), kTrackLrcError) != std::end(statuses))
        record.CardSwipeStatus |= TOLVEX_SWIPE_TRACK_ERROR;

    if (level_ == SecurityLevel::Clear) {
        SetText(record.Track1, stripe[0]);
        SetText(record.Track2, stripe[1]);
        SetText(record.Track3, stripe[2]);
        record.CardSwipeStatus |= TOLVEX_SWIPE_NOT_ENCRYPTED;
    } else {
        record.CardSwipeStatus |= EncryptInto(record, stripe);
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
        const size_t slash = name.find('/');
        SetText(record.LastName, name.substr(0, slash));
        if (slash != std::string::npos)
            SetText(record.FirstName, name.substr(slash + 1));
    }
    if (account) {
        SetText(record.PAN, level_ == SecurityLevel::Clear ? account->pan : MaskPan(account->pan));
        SetText(record.Year, account->expiry.substr(0, 2));
        SetText(record.Month, account->expiry.substr(2, 2));
    }
    // The lengths of the tracks as read, whatever the fields hold, so that a back end can cut the
    // padding from what it decrypts.
    record.Track1Len = static_cast<int32_t>(stripe[0].size());
    record.Track2Len = static_cast<int32_t>(stripe[1].size());
    record.Track3Len = static_cast<int32_t>(stripe[2].size());
    record.MaskedTrack1Len = Length(record.MaskedTrack1);
    record.MaskedTrack2Len = Length(record.MaskedTrack2);
    record.MaskedTrack3Len = Length(record.MaskedTrack3);
    record.TK1DcdStatus = statuses[0];
    record.TK2DcdStatus = statuses[1];
    record.TK3DcdStatus = statuses[2];

    swipe.record = record;
    swipe.items = RecordItemTexts(record);
    return swipe;
}

int32_t SecureReader::EncryptInto(TolvexCardData &record, const Stripe &stripe)
{
    EncryptedTracks encrypted;
    const int32_t failed = keys_.Encrypt(stripe, encrypted);
    if (failed)
        return failed;
    SetText(record.Track1, encrypted.tracks[0]);
    SetText(record.Track2, encrypted.tracks[1]);
    SetText(record.Track3, encrypted.tracks[2]);
    SetText(record.CardData, encrypted.cardData);
    SetText(record.DUKPTKSN, encrypted.ksn);
    return 0;
}

} // namespace tolvexsim

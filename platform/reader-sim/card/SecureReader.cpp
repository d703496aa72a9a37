#include "SecureReader.h"

#include "CryptoError.h"
#include "Iso7813.h"
#include "RecordItems.h"
#include "TextHelpers.h"

#include <algorithm>
#include <cctype>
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

// The public test keys that DUKPT's published examples use, and their first key serial numbers.
// Anyone can decrypt what they protect: the simulator starts with them so that test hosts work
// out of the box, and says so loudly; never keys for cards.
struct PublicTestKey
{
    std::string_view baseDerivationKey;
    std::string_view firstKsn;
};
const PublicTestKey &PublicTestKeyOf(DukptForm form)
{
    static const PublicTestKey tripleDes = {"0123456789ABCDEFFEDCBA9876543210", "FFFF9876543210E00000"};
    static const PublicTestKey aes128 = {"FEDCBA9876543210F1F1F1F1F1F1F1F1", "123456789012345600000000"};
    static const PublicTestKey aes256 = {"FEDCBA9876543210F1F1F1F1F1F1F1F1FEDCBA9876543210F1F1F1F1F1F1F1F1",
                                         "123456789012345600000000"};
    return form == DukptForm::Aes128 ? aes128 : form == DukptForm::Aes256 ? aes256 : tripleDes;
}

template <size_t Width> void SetText(char (&field)[Width], const std::string &text)
{
    CopyBounded(field, Width, text);
}

// The bytes of a hex text of exactly `bytes` bytes; nullopt for anything else.
std::optional<Bytes> BytesFromHex(std::string_view hex, size_t bytes)
{
    const std::optional<std::vector<uint8_t>> decoded = DecodeHex(hex);
    if (!decoded || decoded->size() != bytes)
        return std::nullopt;
    return Bytes(decoded->begin(), decoded->end());
}

Bytes TestBytes(std::string_view hex)
{
    return *BytesFromHex(hex, hex.size() / 2);
}

uint64_t Fnv1a(const std::string &text)
{
    uint64_t hash = 0xCBF29CE484222325u;
    for (unsigned char c : text)
        hash = (hash ^ c) * 0x100000001B3u;
    return hash;
}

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
    uint64_t swipeState = cardState ^ (uint64_t{swipeNumber} << 32 | swipeNumber);
    for (int i = 0; i < kFluxmarkJitteredBytes; ++i) {
        const uint64_t draw = SplitMix(swipeState);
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

std::string Hex(const Bytes &bytes)
{
    return EncodeHex(bytes.data(), bytes.size());
}

SettingReply Accepted(std::string text)
{
    return {true, "OK " + std::move(text)};
}

SettingReply Rejected(std::string why)
{
    return {false, "ERROR: " + std::move(why)};
}

// What a key of the form looks like, for a refusal: never the key that was given.
std::string KeyDigits(DukptForm form)
{
    return std::to_string(KeyBytesOf(form) * 2) + " hex digits for " + std::string(NameOf(form));
}

std::string KsnRule(DukptForm form)
{
    const bool aes = KsnBytesOf(form) == 12;
    return std::to_string(KsnBytesOf(form) * 2) + " hex digits whose counter has at most " +
           (aes ? "16" : "ten") + " one bits and a usable value after it for " + std::string(NameOf(form));
}

// The three bytes that a key gives a block of zeros: shows which key is loaded without showing it.
std::string KeyCheckValue(DukptForm form, const Bytes &key)
{
    const Bytes check = DukptDevice::Transaction{form, {}, key}.Encrypt(std::string(8, '\0'));
    return EncodeHex(check.data(), 3);
}

} // namespace

SecureReader::SecureReader()
{
    const PublicTestKey &test = PublicTestKeyOf(form_);
    LoadFromBaseDerivationKey(TestBytes(test.baseDerivationKey), TestBytes(test.firstKsn));
}

void SecureReader::LoadFromBaseDerivationKey(const Bytes &baseDerivationKey, const Bytes &ksn)
{
    baseDerivationKey_ = baseDerivationKey;
    ksn_ = ksn;
    whyNoKey_.clear();
    try {
        device_ = DukptDevice::Load(form_, DukptDevice::InitialKeyFor(form_, baseDerivationKey, ksn), ksn);
    } catch (const CryptoError &) {
        device_.reset();
        whyNoKey_ = "no cipher on this system";
    }
}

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
    const std::optional<DukptForm> form = DukptFormNamed(name);
    if (!form)
        return Rejected("dukpt-form needs " + DukptFormNames() + ", not " + QuotedWord(name));
    const DukptForm previous = form_;
    form_ = *form;
    if (!SameKeyShape(previous, form_)) {
        const PublicTestKey &test = PublicTestKeyOf(form_);
        LoadFromBaseDerivationKey(TestBytes(test.baseDerivationKey), TestBytes(test.firstKsn));
    } else if (device_) {
        device_ = device_->InForm(form_);
    }
    return Accepted("form " + std::string(NameOf(form_)) + ", " + DescribeKeys());
}

SettingReply SecureReader::LoadBaseDerivationKey(std::string_view hexOrTest)
{
    const std::optional<Bytes> key = EqualsIgnoringCase(hexOrTest, "test")
                                         ? TestBytes(PublicTestKeyOf(form_).baseDerivationKey)
                                         : BytesFromHex(hexOrTest, KeyBytesOf(form_));
    if (!key)
        return Rejected("dukpt-key needs " + KeyDigits(form_) + ", or test");
    LoadFromBaseDerivationKey(*key, ksn_);
    return Accepted(DescribeKeys());
}

SettingReply SecureReader::SetKsn(std::string_view hex)
{
    const std::optional<Bytes> ksn = BytesFromHex(hex, KsnBytesOf(form_));
    if (!ksn || !IsLoadableKsn(form_, *ksn))
        return Rejected("dukpt-ksn needs " + KsnRule(form_) + ", not " + QuotedWord(hex));
    if (!baseDerivationKey_)
        return Rejected("the device holds an initial key, not a base derivation key: give the key "
                        "serial number with dukpt-init, or a key with dukpt-key");
    LoadFromBaseDerivationKey(*baseDerivationKey_, *ksn);
    return Accepted(DescribeKeys());
}

SettingReply SecureReader::LoadInitialKey(std::string_view keyHex, std::string_view ksnHex)
{
    const std::optional<Bytes> initialKey = BytesFromHex(keyHex, KeyBytesOf(form_));
    if (!initialKey)
        return Rejected("dukpt-init needs an initial key of " + KeyDigits(form_));
    const std::optional<Bytes> ksn = BytesFromHex(ksnHex, KsnBytesOf(form_));
    if (!ksn || !IsLoadableKsn(form_, *ksn))
        return Rejected("dukpt-init needs a key serial number of " + KsnRule(form_) + ", not " +
                        QuotedWord(ksnHex));
    baseDerivationKey_.reset();
    ksn_ = *ksn;
    whyNoKey_.clear();
    device_ = DukptDevice::Load(form_, *initialKey, *ksn);
    return Accepted(DescribeKeys());
}

void SecureReader::StopEncrypting(std::string why)
{
    baseDerivationKey_.reset();
    device_.reset();
    whyNoKey_ = std::move(why);
}

bool SecureReader::HoldsPublicTestKey() const
{
    const Bytes testKey = TestBytes(PublicTestKeyOf(form_).baseDerivationKey);
    if (baseDerivationKey_)
        return *baseDerivationKey_ == testKey;
    try {
        return device_ && device_->InitialKey() == DukptDevice::InitialKeyFor(form_, testKey, ksn_);
    } catch (const CryptoError &) {
        return false;
    }
}

std::string SecureReader::DescribeKeys() const
{
    std::string text = "KSN " + Hex(ksn_);
    if (!device_) {
        text += " - NO USABLE KEY (" + whyNoKey_ + "): swipes are read masked only, never in the clear";
    } else {
        try {
            text += baseDerivationKey_
                        ? " key check value " + KeyCheckValue(form_, *baseDerivationKey_)
                        : " initial key check value " + KeyCheckValue(form_, device_->InitialKey());
        } catch (const CryptoError &) {
            text += " (no cipher on this system: swipes are read masked only)";
        }
        if (device_->UsedUp())
            text += " - counter used up: swipes are read masked only";
    }
    if (HoldsPublicTestKey())
        text += " - PUBLIC TEST KEY: anyone can decrypt this data, never use it for real cards";
    if (level_ == SecurityLevel::Clear)
        text += " - SECURITY CLEAR: swipes are sent unencrypted";
    return text;
}

std::string SecureReader::Configuration() const
{
    const char *const key = !device_            ? TOLVEX_KEY_NONE
                            : device_->UsedUp() ? TOLVEX_KEY_USED_UP
                                                : TOLVEX_KEY_USABLE;
    return TOLVEX_CONFIG_DUKPT_FORM "=" + std::string(NameOf(form_)) + " " TOLVEX_CONFIG_KSN "=" + Hex(ksn_) +
           " " TOLVEX_CONFIG_KEY "=" + key + " " TOLVEX_CONFIG_SECURITY "=" +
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
        record.CardSwipeStatus |= kSwipeTrackError;

    if (level_ == SecurityLevel::Clear) {
        SetText(record.Track1, stripe[0]);
        SetText(record.Track2, stripe[1]);
        SetText(record.Track3, stripe[2]);
        record.CardSwipeStatus |= kSwipeNotEncrypted;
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
    if (!device_)
        return kSwipeNotEncrypted | kSwipeNoUsableKey;
    try {
        const std::optional<DukptDevice::Transaction> transaction = device_->NextTransaction();
        if (!transaction)
            return kSwipeNotEncrypted | kSwipeKeyCounterUsedUp;
        ksn_ = transaction->ksn;
        // All four are encrypted before any is written, so that a failure leaves none behind.
        const std::string tracks[] = {Hex(transaction->Encrypt(stripe[0])),
                                      Hex(transaction->Encrypt(stripe[1])),
                                      Hex(transaction->Encrypt(stripe[2]))};
        const std::string cardData = Hex(transaction->Encrypt(stripe[0] + stripe[1] + stripe[2]));
        SetText(record.Track1, tracks[0]);
        SetText(record.Track2, tracks[1]);
        SetText(record.Track3, tracks[2]);
        SetText(record.CardData, cardData);
        SetText(record.DUKPTKSN, Hex(transaction->ksn));
    } catch (const CryptoError &) {
        return kSwipeNotEncrypted | kSwipeCipherFailed;
    }
    return 0;
}

} // namespace tolvexsim

#include "ReaderKeys.h"

#include "CryptoError.h"
#include "TextHelpers.h"
#include "TolvexReaderFacts.h"

namespace tolvexsim {

using tolvex::DecodeHex;
using tolvex::EncodeHex;
using tolvex::EqualsIgnoringCase;
using tolvex::QuotedWord;

namespace {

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

std::string Hex(const Bytes &bytes)
{
    return EncodeHex(bytes.data(), bytes.size());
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

ReaderKeys::ReaderKeys()
{
    const PublicTestKey &test = PublicTestKeyOf(form_);
    LoadFromBaseDerivationKey(TestBytes(test.baseDerivationKey), TestBytes(test.firstKsn));
}

void ReaderKeys::LoadFromBaseDerivationKey(const Bytes &baseDerivationKey, const Bytes &ksn)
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

std::optional<std::string> ReaderKeys::ChooseForm(std::string_view name)
{
    const std::optional<DukptForm> form = DukptFormNamed(name);
    if (!form)
        return "dukpt-form needs " + DukptFormNames() + ", not " + QuotedWord(name);
    const DukptForm previous = form_;
    form_ = *form;
    if (!SameKeyShape(previous, form_)) {
        const PublicTestKey &test = PublicTestKeyOf(form_);
        LoadFromBaseDerivationKey(TestBytes(test.baseDerivationKey), TestBytes(test.firstKsn));
    } else if (device_) {
        device_ = device_->InForm(form_);
    }
    return std::nullopt;
}

std::optional<std::string> ReaderKeys::LoadBaseDerivationKey(std::string_view hexOrTest)
{
    const std::optional<Bytes> key = EqualsIgnoringCase(hexOrTest, "test")
                                         ? TestBytes(PublicTestKeyOf(form_).baseDerivationKey)
                                         : BytesFromHex(hexOrTest, KeyBytesOf(form_));
    if (!key)
        return "dukpt-key needs " + KeyDigits(form_) + ", or test";
    LoadFromBaseDerivationKey(*key, ksn_);
    return std::nullopt;
}

std::optional<std::string> ReaderKeys::SetKsn(std::string_view hex)
{
    const std::optional<Bytes> ksn = BytesFromHex(hex, KsnBytesOf(form_));
    if (!ksn || !IsLoadableKsn(form_, *ksn))
        return "dukpt-ksn needs " + KsnRule(form_) + ", not " + QuotedWord(hex);
    if (!baseDerivationKey_)
        return "the device holds an initial key, not a base derivation key: give the key serial number with "
               "dukpt-init, or a key with dukpt-key";
    LoadFromBaseDerivationKey(*baseDerivationKey_, *ksn);
    return std::nullopt;
}

std::optional<std::string> ReaderKeys::LoadInitialKey(std::string_view keyHex, std::string_view ksnHex)
{
    const std::optional<Bytes> initialKey = BytesFromHex(keyHex, KeyBytesOf(form_));
    if (!initialKey)
        return "dukpt-init needs an initial key of " + KeyDigits(form_);
    const std::optional<Bytes> ksn = BytesFromHex(ksnHex, KsnBytesOf(form_));
    if (!ksn || !IsLoadableKsn(form_, *ksn))
        return "dukpt-init needs a key serial number of " + KsnRule(form_) + ", not " + QuotedWord(ksnHex);
    baseDerivationKey_.reset();
    ksn_ = *ksn;
    whyNoKey_.clear();
    device_ = DukptDevice::Load(form_, *initialKey, *ksn);
    return std::nullopt;
}

void ReaderKeys::StopEncrypting(std::string why)
{
    baseDerivationKey_.reset();
    device_.reset();
    whyNoKey_ = std::move(why);
}

bool ReaderKeys::HoldsPublicTestKey() const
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

std::string ReaderKeys::Describe() const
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
    return text;
}

int32_t ReaderKeys::Encrypt(const Stripe &stripe, EncryptedTracks &encrypted)
{
    if (!device_)
        return TOLVEX_SWIPE_NOT_ENCRYPTED | TOLVEX_SWIPE_NO_USABLE_KEY;
    try {
        const std::optional<DukptDevice::Transaction> transaction = device_->NextTransaction();
        if (!transaction)
            return TOLVEX_SWIPE_NOT_ENCRYPTED | TOLVEX_SWIPE_KEY_COUNTER_USED_UP;
        ksn_ = transaction->ksn;
        // All four are encrypted before any is given, so that a failure leaves none behind.
        EncryptedTracks result;
        for (size_t i = 0; i < result.tracks.size(); ++i)
            result.tracks[i] = Hex(transaction->Encrypt(stripe[i]));
        result.cardData = Hex(transaction->Encrypt(stripe[0] + stripe[1] + stripe[2]));
        result.ksn = Hex(transaction->ksn);
        encrypted = std::move(result);
    } catch (const CryptoError &) {
        return TOLVEX_SWIPE_NOT_ENCRYPTED | TOLVEX_SWIPE_CIPHER_FAILED;
    }
    return 0;
}

} // namespace tolvexsim

// The reader's DUKPT keys: the form, the base derivation key (or only the initial key, as a
// key-injection facility loads it), the key serial number and the device that derives each
// swipe's key. Never shows a key: only its check value.
#pragma once

#include "DukptDevice.h"
#include "SampleCards.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tolvexsim {

// The tracks of a swipe encrypted under its transaction's key, in hex, with that key's serial
// number.
struct EncryptedTracks
{
    std::array<std::string, 3> tracks;
    std::string cardData; // the three tracks as one
    std::string ksn;
};

class ReaderKeys
{
public:
    // In the tdes-data-key form, under the public test key from the form's first key serial number.
    ReaderKeys();

    // The settings, each with its control command's words. Each says why it refuses, changing
    // nothing; nullopt when it applied, from the next swipe.
    // A form whose keys have the sizes of the current one keeps the key and key serial number;
    // any other starts from its own public test key and first key serial number.
    std::optional<std::string> ChooseForm(std::string_view name);
    // The base derivation key in hex, or "test" for the form's public test key. Keeps the key
    // serial number.
    std::optional<std::string> LoadBaseDerivationKey(std::string_view hexOrTest);
    // The device's key serial number now; the next swipe uses the next usable counter after it.
    std::optional<std::string> SetKsn(std::string_view hex);
    // An initial key and key serial number loaded straight into the device: the reader then holds
    // no base derivation key.
    std::optional<std::string> LoadInitialKey(std::string_view keyHex, std::string_view ksnHex);
    // The reader holds no key, until a usable key is loaded; `why` says so in Describe.
    void StopEncrypting(std::string why);

    DukptForm Form() const { return form_; }
    // The key serial number of the last swipe, also while the device holds no key.
    const Bytes &Ksn() const { return ksn_; }
    bool HoldsKey() const { return device_.has_value(); }
    // The device's counter has no usable value left.
    bool UsedUp() const { return device_ && device_->UsedUp(); }
    // The key serial number and the key's check value, never the key, with loud warnings for the
    // public test key, a used-up counter and a device without a usable key.
    std::string Describe() const;

    // Encrypts the swipe's tracks under the next transaction's key; returns the CardSwipeStatus
    // bits that say why it could not, 0 when it did.
    int32_t Encrypt(const Stripe &stripe, EncryptedTracks &encrypted);

private:
    // Loads the device from the base derivation key; a missing cipher leaves it without a key.
    void LoadFromBaseDerivationKey(const Bytes &baseDerivationKey, const Bytes &ksn);
    bool HoldsPublicTestKey() const;

    DukptForm form_ = DukptForm::TdesDataKey;
    // Unknown when the initial key was loaded directly.
    std::optional<Bytes> baseDerivationKey_;
    Bytes ksn_;
    std::optional<DukptDevice> device_;
    std::string whyNoKey_;
};

} // namespace tolvexsim

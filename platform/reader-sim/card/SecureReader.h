// What a secure reader makes of a stripe: each track decoded and checked, the card's fields
// parsed, the tracks masked for showing in the clear and, at the encrypting security level,
// encrypted under the swipe's DUKPT key (ReaderKeys) in the form the reader is set to, the
// stripe's Fluxmark, and the device's own identity.
#pragma once

#include "ReaderKeys.h"
#include "SampleCards.h"
#include "TolvexReaderFacts.h"

#include <optional>
#include <string>
#include <string_view>

namespace tolvexsim {

// Decode statuses of a track, as the reader's facts state them.
constexpr int32_t kTrackDecoded = TOLVEX_TRACK_DECODED;
constexpr int32_t kTrackBlank = TOLVEX_TRACK_BLANK;
constexpr int32_t kTrackLrcError = TOLVEX_TRACK_LRC_ERROR;

enum class SecurityLevel
{
    Encrypting, // tracks and card data encrypted, the PAN masked: nothing in the clear
    Clear,      // a reader that does not encrypt, as readers are often set up in development
};

// A setting's outcome as the control commands reply it: "OK ..." or "ERROR: ...". Never holds a
// key.
struct SettingReply
{
    bool accepted;
    std::string text;
};

class SecureReader
{
public:
    // Encrypting, in the tdes-data-key form, under the public test key from the form's first key
    // serial number.
    SecureReader() = default;

    CardSwipe Read(const Stripe &stripe);

    // The settings, each called by its control command with the command's words. A rejected one
    // changes nothing; an accepted one applies from the next swipe.
    SettingReply ChooseSecurityLevel(std::string_view name);
    // A form whose keys have the sizes of the current one keeps the key and key serial number;
    // any other starts from its own public test key and first key serial number.
    SettingReply ChooseForm(std::string_view name);
    // The base derivation key in hex, or "test" for the form's public test key. Keeps the key
    // serial number.
    SettingReply LoadBaseDerivationKey(std::string_view hexOrTest);
    // The device's key serial number now; the next swipe uses the next usable counter after it.
    SettingReply SetKsn(std::string_view hex);
    // An initial key and key serial number loaded straight into the device, as a key-injection
    // facility does: the reader then holds no base derivation key.
    SettingReply LoadInitialKey(std::string_view keyHex, std::string_view ksnHex);
    // Called when a key setting given at start cannot be used: the reader holds no key, and at
    // the encrypting level sends masked data only, until a usable key is loaded.
    void StopEncrypting(std::string why) { keys_.StopEncrypting(std::move(why)); }

    // The key serial number and the key's check value, never the key, with loud warnings for the
    // public test key, a used-up counter and a reader that cannot encrypt.
    std::string DescribeKeys() const;
    // The reader's answer to the configuration query (TOLVEX_CONFIG_QUERY), for hosts to learn the
    // form their swipes come in and how many swipes the key has left: "dukpt-form=<form> ksn=<hex>
    // key=usable|used-up|none security=encrypting|clear". Never a key or its check value.
    std::string Configuration() const;

private:
    // The reply to a key setting: its refusal, or what the keys are now.
    SettingReply Applied(const std::optional<std::string> &refusal) const;
    // Encrypts the tracks of the swipe's transaction into the record at the encrypting level;
    // returns the CardSwipeStatus bits that say why it could not, 0 when it did.
    int32_t EncryptInto(TolvexCardData &record, const Stripe &stripe);

    SecurityLevel level_ = SecurityLevel::Encrypting;
    ReaderKeys keys_;
    uint32_t swipesRead_ = 0;
};

} // namespace tolvexsim

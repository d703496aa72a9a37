// What a secure reader makes of a stripe: each track decoded and checked, the card's fields
// parsed, the tracks masked for showing in the clear and encrypted under the swipe's DUKPT key,
// the stripe's Fluxmark, and the device's own identity.
#pragma once

#include "Dukpt.h"
#include "SampleCards.h"

#include <optional>
#include <string>
#include <string_view>

namespace tolvexsim {

// The public test key that DUKPT's published examples use. Anyone can decrypt what it protects:
// it is the simulator's default so that test hosts work out of the box, never a key for cards.
constexpr std::string_view kPublicTestKeyHex = "0123456789ABCDEFFEDCBA9876543210";
constexpr std::string_view kInitialKsnHex = "FFFF9876543210E00000";

// Decode statuses of a track.
constexpr int32_t kTrackDecoded = 0;
constexpr int32_t kTrackBlank = 1;
constexpr int32_t kTrackLrcError = 2;
// CardSwipeStatus bits.
constexpr int32_t kSwipeTrackError = 1;
constexpr int32_t kSwipeNotEncrypted = 2;

std::optional<DoubleLengthKey> KeyFromHex(std::string_view hex);
// A key serial number whose counter a device could hold.
std::optional<KeySerialNumber> KsnFromHex(std::string_view hex);
class SecureReader
{
public:
    SecureReader(const DoubleLengthKey &baseDerivationKey, const KeySerialNumber &ksn);

    CardSwipe Read(const Stripe &stripe);

    // The next swipes are encrypted under keys derived from `baseDerivationKey`, from the same
    // counter on.
    void SetBaseDerivationKey(const DoubleLengthKey &baseDerivationKey);
    // The device's key serial number now, the one its last swipe used.
    void SetKsn(const KeySerialNumber &ksn);
    // The key serial number and the key's check value, and a warning when it is the test key.
    std::string DescribeKeys() const;

private:
    // Loads the device's key for `ksn` from the base derivation key; without the platform's
    // cipher the device has no key and reads without encrypting.
    void LoadKey(const KeySerialNumber &ksn);

    DoubleLengthKey baseDerivationKey_;
    KeySerialNumber ksn_;
    std::optional<DukptDevice> dukpt_;
    uint32_t swipesRead_ = 0;
};

} // namespace tolvexsim

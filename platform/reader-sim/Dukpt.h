// The reader's side of DUKPT key management with triple DES: a key serial number whose
// transaction counter advances with every swipe, the key of each transaction derived from a base
// derivation key, and card data encrypted under that key's data-encryption variant.
//
// The ciphers themselves come from the platform (TripleDes.h); this file only combines them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvexsim {

using DoubleLengthKey = std::array<uint8_t, 16>;
using KeySerialNumber = std::array<uint8_t, 10>;

// The rightmost 21 bits of a key serial number count the transactions.
constexpr uint32_t kKsnCounterBits = 0x1FFFFF;

uint32_t KsnCounter(const KeySerialNumber &ksn);
KeySerialNumber WithKsnCounter(KeySerialNumber ksn, uint32_t counter);

// A device never uses a counter with more than ten one bits.
bool IsUsableKsnCounter(uint32_t counter);
// The counter a device moves to after `counter`, skipping the unusable ones; nullopt once the
// counter has no usable value left.
std::optional<uint32_t> NextKsnCounter(uint32_t counter);

// The initial key loaded into the device whose key serial number is `ksn` (its counter is ignored).
DoubleLengthKey DeriveInitialKey(const DoubleLengthKey &baseDerivationKey, const KeySerialNumber &ksn);
// The key of the transaction that `ksn` names, from that device's initial key.
DoubleLengthKey DeriveTransactionKey(const DoubleLengthKey &initialKey, const KeySerialNumber &ksn);
DoubleLengthKey DataEncryptionVariant(const DoubleLengthKey &transactionKey);

// `plain` padded with zero bytes to whole 8-byte blocks and encrypted in CBC mode with a zero
// starting vector under `key`.
std::vector<uint8_t> EncryptCardData(const DoubleLengthKey &key, const std::string &plain);

// The DUKPT state of one simulated device: its base derivation key and the key serial number
// of its last transaction.
class DukptDevice
{
public:
    DukptDevice(const DoubleLengthKey &baseDerivationKey, const KeySerialNumber &ksn);

    struct Transaction
    {
        KeySerialNumber ksn;
        std::vector<uint8_t> encrypted;
    };
    // Advances the counter and encrypts `plain` under the new transaction's data key; nullopt,
    // leaving the device as it is, once the counter is used up.
    std::optional<Transaction> Encrypt(const std::string &plain);

    const KeySerialNumber &Ksn() const { return ksn_; }

private:
    DoubleLengthKey initialKey_;
    KeySerialNumber ksn_;
};

} // namespace tolvexsim

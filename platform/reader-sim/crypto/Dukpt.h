// The reader's side of DUKPT key management with triple DES (ANSI X9.24-1): a key serial number
// whose transaction counter advances with every swipe, the key of each transaction derived from a
// base derivation key, and the three keys that readers encrypt card data under: the data variant,
// the data key made from it by a one-way step, and the PIN variant.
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

// What a DUKPT form allows of its transaction counter: its largest value and how many one bits
// a counter may have at most.
struct CounterRule
{
    uint32_t largest;
    int mostOneBits;
};
constexpr CounterRule kTripleDesCounterRule = {kKsnCounterBits, 10};

bool IsUsableCounter(uint32_t counter, const CounterRule &rule);
// The counter a device moves to after `counter`, skipping the unusable ones; nullopt once the
// counter has no usable value left.
std::optional<uint32_t> NextUsableCounter(uint32_t counter, const CounterRule &rule);

// The same for a triple DES device.
bool IsUsableKsnCounter(uint32_t counter);
std::optional<uint32_t> NextKsnCounter(uint32_t counter);

// The initial key loaded into the device whose key serial number is `ksn` (its counter is ignored).
DoubleLengthKey DeriveInitialKey(const DoubleLengthKey &baseDerivationKey, const KeySerialNumber &ksn);
// The key of the transaction that `ksn` names, from that device's initial key.
DoubleLengthKey DeriveTransactionKey(const DoubleLengthKey &initialKey, const KeySerialNumber &ksn);
DoubleLengthKey DataEncryptionVariant(const DoubleLengthKey &transactionKey);
// The data variant with each half encrypted under the data variant itself, so that a data key
// gives nothing away about the transaction key (what host libraries call the data key).
DoubleLengthKey DataEncryptionKey(const DoubleLengthKey &transactionKey);
DoubleLengthKey PinEncryptionVariant(const DoubleLengthKey &transactionKey);

// `plain` padded with zero bytes to whole 8-byte blocks and encrypted in CBC mode with a zero
// starting vector under `key`.
std::vector<uint8_t> EncryptCardData(const DoubleLengthKey &key, const std::string &plain);

} // namespace tolvexsim

// The reader's side of AES DUKPT (ANSI X9.24-3-2017) for AES-128 and AES-256 keys: a 12-byte key
// serial number (an 8-byte initial key ID, then a 32-bit transaction counter), the initial key
// derived from the base derivation key and the initial key ID, a derivation key per transaction,
// and the working key for encrypting data derived from it. Card data is encrypted with AES in
// CBC mode from a zero starting vector.
#pragma once

#include "Dukpt.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvexsim {

// An AES key of 16 or 32 bytes; its length says which.
using AesKey = std::vector<uint8_t>;
using AesKeySerialNumber = std::array<uint8_t, 12>;

// A counter has at most 16 one bits, over all of its 32.
constexpr CounterRule kAesCounterRule = {0xFFFFFFFF, 16};

uint32_t AesKsnCounter(const AesKeySerialNumber &ksn);
AesKeySerialNumber WithAesKsnCounter(AesKeySerialNumber ksn, uint32_t counter);

// The initial key of the device whose key serial number is `ksn` (its counter is ignored), of
// the base derivation key's own length.
AesKey DeriveAesInitialKey(const AesKey &baseDerivationKey, const AesKeySerialNumber &ksn);
// The derivation key of the transaction that `ksn` names, from that device's initial key.
AesKey DeriveAesDerivationKey(const AesKey &initialKey, const AesKeySerialNumber &ksn);
// The working key for encrypting data in the transaction `ksn`, of the derivation key's length.
AesKey DeriveAesDataEncryptionKey(const AesKey &derivationKey, const AesKeySerialNumber &ksn);

// `plain` padded with zero bytes to whole 16-byte blocks and encrypted in CBC mode with a zero
// starting vector under `key`.
std::vector<uint8_t> EncryptCardDataAes(const AesKey &key, const std::string &plain);

} // namespace tolvexsim

// The platform's DES ciphers, as the simulated reader's key management needs them: libcrypto on
// Linux, CNG on Windows. Nothing here implements a cipher of its own.
#pragma once

#include "CryptoError.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace tolvexsim {

using DesBlock = std::array<uint8_t, 8>;
using DesKey = std::array<uint8_t, 8>;
// Two-key triple DES: K1 K2, used as K1 K2 K1.
using TripleDesKey = std::array<uint8_t, 16>;

// `plain` (whole 8-byte blocks) encrypted with two-key triple DES (encrypt, decrypt, encrypt) in
// CBC mode from a zero starting vector. The platform refuses a partial block: CryptoError.
std::vector<uint8_t> TripleDesCbcEncrypt(const TripleDesKey &key, const std::vector<uint8_t> &plain);

// One block under single DES. Triple DES whose keys are all equal is single DES, and one block
// in CBC mode from a zero vector is the block cipher itself, so this needs no other mode from the
// platform (CNG under Wine has no ECB mode for DES).
inline DesBlock DesEncryptBlock(const DesKey &key, const DesBlock &block)
{
    TripleDesKey sameKeyTwice;
    std::copy(key.begin(), key.end(), sameKeyTwice.begin());
    std::copy(key.begin(), key.end(), sameKeyTwice.begin() + key.size());
    const std::vector<uint8_t> encrypted =
        TripleDesCbcEncrypt(sameKeyTwice, std::vector<uint8_t>(block.begin(), block.end()));
    DesBlock result{};
    std::copy(encrypted.begin(), encrypted.end(), result.begin());
    return result;
}

} // namespace tolvexsim

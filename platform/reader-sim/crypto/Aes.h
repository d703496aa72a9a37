// The platform's AES cipher, as AES DUKPT needs it: libcrypto on Linux, CNG on Windows. Nothing
// here implements a cipher of its own.
#pragma once

#include "CryptoError.h"

#include <cstdint>
#include <vector>

namespace tolvexsim {

constexpr size_t kAesBlockBytes = 16;

// `plain` (whole 16-byte blocks) encrypted with AES in CBC mode from a zero starting vector under
// `key` (16 or 32 bytes). One block from a zero vector is the block cipher itself, which is all
// key derivation asks of it. A partial block or another key length: CryptoError.
std::vector<uint8_t> AesCbcEncrypt(const std::vector<uint8_t> &key, const std::vector<uint8_t> &plain);

} // namespace tolvexsim

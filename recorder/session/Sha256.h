// SHA-256 (FIPS 180-4), so that a session can name a command or a reply without holding its text:
// the platform's own, libcrypto or CNG, as for the simulated reader's ciphers.
#pragma once

#include <string>
#include <string_view>

namespace tolvexrec {

// The digest of `bytes` as 64 lower-case hex digits; std::runtime_error where the platform cannot
// make one.
std::string Sha256Hex(std::string_view bytes);

} // namespace tolvexrec

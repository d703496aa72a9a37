// SHA-256 (FIPS 180-4), so that a session can name a command or a reply without holding its text,
// on every platform alike and without the platform's cipher library.
#pragma once

#include <string>
#include <string_view>

namespace tolvexrec {

// The digest of `bytes` as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

} // namespace tolvexrec

// How every line of a session ends, chained to the line before it: ,"sum":"<16 hex digits>"}.
// Shared by the line writer, which seals lines so, and the strict reader, which checks them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvexrec {

inline constexpr std::string_view kSumMember = "\"sum\":\"";
inline constexpr size_t kSumDigits = 16;

// The sum of a line that follows the line summed `previous`: `sealed` is the line up to its sum.
std::string SumOf(std::string_view previous, std::string_view sealed);

} // namespace tolvexrec

// The proxy's word to the person running the program: one line on stderr, never card data.
#pragma once

#include <cstdio>
#include <string>

namespace tolvexrec {

inline void Report(const std::string &text)
{
    std::fprintf(stderr, "TolvexRecord: %s\n", text.c_str());
    std::fflush(stderr);
}

} // namespace tolvexrec

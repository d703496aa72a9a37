// The reader library the proxy stands in front of, loaded from the path it was given, with its
// eleven functions.
#pragma once

#include "Tolvex.h"
#include "TolvexFunctions.h"

#include <string>

namespace tolvexrec {

// Each function under its exported name, as the reader's function table lists them.
struct TargetFunctions
{
#define TOLVEX_TARGET_FUNCTION(name, carries, argumentBytes, parameters, arguments)                          \
    decltype(&::Tolvex##name) Tolvex##name = nullptr;
    TOLVEX_READER_FUNCTIONS(TOLVEX_TARGET_FUNCTION)
#undef TOLVEX_TARGET_FUNCTION
};

// Loads the library at `path` and finds every function, and names the file the system loaded in
// `loadedFile`; on failure says why in `problem` and leaves nothing loaded. The library stays
// loaded for the rest of the process.
bool LoadTargetLibrary(const std::string &path, TargetFunctions &functions, std::string &loadedFile,
                       std::string &problem);

} // namespace tolvexrec

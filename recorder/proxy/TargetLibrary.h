// The reader library the proxy stands in front of, loaded from the path it was given, with its
// eleven functions.
#pragma once

#include "Tolvex.h"

#include <string>

namespace tolvexrec {

struct TargetFunctions
{
    TolvexStatus(TOLVEX_CALL *openDevice)(const char *) = nullptr;
    TolvexStatus(TOLVEX_CALL *closeDevice)() = nullptr;
    TolvexStatus(TOLVEX_CALL *clearBuffer)() = nullptr;
    TolvexStatus(TOLVEX_CALL *getDeviceState)(DeviceState *) = nullptr;
    TolvexStatus(TOLVEX_CALL *getCardDataState)(CardDataState *) = nullptr;
    TolvexStatus(TOLVEX_CALL *getCardData)(TolvexCardData *) = nullptr;
    TolvexStatus(TOLVEX_CALL *getCardDataStr)(char *, const char *) = nullptr;
    TolvexStatus(TOLVEX_CALL *sendCommand)(const char *, int32_t, char *, int32_t) = nullptr;
    TolvexStatus(TOLVEX_CALL *getPID)(int32_t *) = nullptr;
    TolvexStatus(TOLVEX_CALL *cardDataStateChangedNotify)(CardDataStateNotifyFn) = nullptr;
    TolvexStatus(TOLVEX_CALL *deviceStateChangedNotify)(DeviceStateNotifyFn) = nullptr;
};

// Loads the library at `path` and finds every function, and names the file the system loaded in
// `loadedFile`; on failure says why in `problem` and leaves nothing loaded. The library stays
// loaded for the rest of the process.
bool LoadTargetLibrary(const std::string &path, TargetFunctions &functions, std::string &loadedFile,
                       std::string &problem);

} // namespace tolvexrec

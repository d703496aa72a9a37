// Injected faults: what each reader function does instead of its work, until told otherwise.
#pragma once

#include "Tolvex.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvexsim {

// The reader functions whose behaviour a fault can replace, each named once: the exported name
// is "Tolvex" and the name here.
#define TOLVEX_SIM_READER_FUNCTIONS(X)                                                                       \
    X(OpenDevice)                                                                                            \
    X(CloseDevice)                                                                                           \
    X(ClearBuffer)                                                                                           \
    X(GetDeviceState)                                                                                        \
    X(GetCardDataState)                                                                                      \
    X(GetCardData)                                                                                           \
    X(GetCardDataStr)                                                                                        \
    X(SendCommand)                                                                                           \
    X(GetPID)                                                                                                \
    X(CardDataStateChangedNotify)                                                                            \
    X(DeviceStateChangedNotify)

enum class ReaderFunction
{
#define TOLVEX_SIM_ENUMERATOR(name) name,
    TOLVEX_SIM_READER_FUNCTIONS(TOLVEX_SIM_ENUMERATOR)
#undef TOLVEX_SIM_ENUMERATOR
};

// The exported name, e.g. "TolvexGetPID".
std::string_view NameOf(ReaderFunction function);
// The reader function exported as `name` (exactly, case included).
std::optional<ReaderFunction> ReaderFunctionNamed(std::string_view name);

struct Fault
{
    int32_t kind = 0; // TOLVEX_SIM_FAULT_NONE
    TolvexStatus status = 0;
    bool Fails() const;
    bool Writes() const;
};

class FaultTable
{
public:
    // A fault kind outside TOLVEX_SIM_FAULT_* is refused: false, nothing changed.
    bool Set(ReaderFunction function, int32_t kind, TolvexStatus status);
    Fault For(ReaderFunction function) const { return faults_[Index(function)]; }
    void Clear() { faults_ = {}; }

private:
    static size_t Index(ReaderFunction function) { return static_cast<size_t>(function); }

#define TOLVEX_SIM_COUNT(name) +1
    std::array<Fault, 0 TOLVEX_SIM_READER_FUNCTIONS(TOLVEX_SIM_COUNT)> faults_{};
#undef TOLVEX_SIM_COUNT
};

} // namespace tolvexsim

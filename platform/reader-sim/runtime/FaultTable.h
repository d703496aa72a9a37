// Injected faults: what each reader function does instead of its work, until told otherwise.
#pragma once

#include "Tolvex.h"
#include "TolvexFunctions.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvexsim {

// The reader functions whose behaviour a fault can replace: all of them, as the reader's function
// table names them.
using tolvex::ReaderFunction;
using tolvex::ReaderFunctionName;
using tolvex::ReaderFunctionNamed;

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

    std::array<Fault, tolvex::kReaderFunctionNames.size()> faults_{};
};

} // namespace tolvexsim

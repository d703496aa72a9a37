/*
 * Translates between reader functions and their names, and stores one fault for each function
 * after checking its kind.
 */
#include "FaultTable.h"

#include "TolvexSim.h"

namespace tolvexsim {
namespace {

// NameOf uses the enum value as an index here, so the enumerators must keep the macro list's
// order.
constexpr std::string_view kNames[] = {
#define TOLVEX_SIM_NAME(name) "Tolvex" #name,
    TOLVEX_SIM_READER_FUNCTIONS(TOLVEX_SIM_NAME)
#undef TOLVEX_SIM_NAME
};

} // namespace

std::string_view NameOf(ReaderFunction function)
{
    return kNames[static_cast<size_t>(function)];
}

std::optional<ReaderFunction> ReaderFunctionNamed(std::string_view name)
{
    for (size_t i = 0; i < std::size(kNames); ++i)
        if (kNames[i] == name)
            return static_cast<ReaderFunction>(i);
    return std::nullopt;
}

bool Fault::Fails() const
{
    return kind == TOLVEX_SIM_FAULT_FAIL;
}

bool Fault::Writes() const
{
    // A failing call still writes its outputs; only this one kind holds them back.
    return kind != TOLVEX_SIM_FAULT_WRITE_NOTHING;
}

bool FaultTable::Set(ReaderFunction function, int32_t kind, TolvexStatus status)
{
    if (kind < TOLVEX_SIM_FAULT_NONE || kind > TOLVEX_SIM_FAULT_WRITE_NOTHING)
        return false;
    // The status is kept for a failing fault only.
    faults_[Index(function)] = Fault{kind, kind == TOLVEX_SIM_FAULT_FAIL ? status : 0};
    return true;
}

} // namespace tolvexsim

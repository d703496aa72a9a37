#include "FaultTable.h"

#include "TolvexSim.h"

namespace tolvexsim {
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

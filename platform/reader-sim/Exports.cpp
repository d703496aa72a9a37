// The library's exported functions: the reader functions of Tolvex.h and the simulator's own
// control functions of TolvexSim.h, all handed to the one simulator of the process.
#include "Settings.h"
#include "Simulator.h"
#include "TextHelpers.h"
#include "TolvexFunctions.h"
#include "TolvexSim.h"

#ifdef _WIN32
#include "PipeServer.h"
#endif

#include <atomic>
#include <cstdlib>
#include <mutex>

using tolvexsim::CommandKind;
using tolvexsim::Simulator;

namespace {

std::atomic<Simulator *> g_simulator{nullptr};
std::mutex g_creation;

#ifndef _WIN32
// At unload (and exit) the simulator goes, and its thread with it: nothing may go on running code
// that is about to vanish, and a library loaded again starts afresh. Registered once the
// simulator exists, so that it runs (at unload and at exit alike) before the library's static
// objects that were made at load, the sample deck the event thread swipes from among them, go.
// On Windows the library stays loaded for good once a thread of its own runs (the loader's lock
// forbids joining one at unload), and the system ends that thread at exit: nothing to do.
void RemoveSimulator()
{
    if (Simulator *simulator = g_simulator.exchange(nullptr)) {
        simulator->StopReplay();
        simulator->StopEventThread();
        delete simulator;
    }
}
#endif

// Created by the first call into the library, with the settings of the environment at that
// moment. Programs may still call in from their own destructors at exit, before the library's
// own go.
Simulator &Sim()
{
    if (Simulator *existing = g_simulator.load())
        return *existing;
    const std::lock_guard<std::mutex> guard(g_creation);
    if (Simulator *existing = g_simulator.load())
        return *existing;
    const tolvexsim::Settings settings =
        tolvexsim::ReadSettings([](const char *variable) { return std::getenv(variable); }, stderr);
    Simulator *created = new Simulator(settings);
#ifdef _WIN32
    tolvexsim::StartPipeServer(*created, settings.pipeName);
#else
    std::atexit(RemoveSimulator);
#endif
    g_simulator = created;
    return *created;
}

void WriteReply(const std::string &text, char *reply, int32_t replySize)
{
    if (reply && replySize > 0)
        tolvex::CopyBounded(reply, static_cast<size_t>(replySize), text);
}

// Carries out a control built by a C function: a value out of range is a bad argument, a command
// the simulator would not carry out is rejected.
TolvexStatus Run(const tolvexsim::ParsedCommand &parsed)
{
    if (!parsed.command)
        return TOLVEX_SIM_STATUS_BAD_ARGUMENT;
    return Sim().CarryOut(parsed).carriedOut ? TOLVEX_SIM_STATUS_OK : TOLVEX_SIM_STATUS_REJECTED;
}

} // namespace

extern "C" {

// Each reader function is the simulator's function of the same name.
#define TOLVEX_SIM_EXPORT(name, carries, argumentBytes, parameters, arguments)                               \
    TolvexStatus TOLVEX_CALL Tolvex##name parameters                                                         \
    {                                                                                                        \
        return Sim().name arguments;                                                                         \
    }
TOLVEX_READER_FUNCTIONS(TOLVEX_SIM_EXPORT)
#undef TOLVEX_SIM_EXPORT

TolvexStatus TOLVEX_CALL TolvexSimReset(void)
{
    return Run(tolvexsim::CommandOf(CommandKind::Reset));
}

TolvexStatus TOLVEX_CALL TolvexSimControl(const char *command, char *reply, int32_t replySize)
{
    const tolvexsim::ControlReply outcome = Sim().Control(command ? command : "");
    WriteReply(outcome.text, reply, replySize);
    return outcome.carriedOut ? TOLVEX_SIM_STATUS_OK : TOLVEX_SIM_STATUS_REJECTED;
}

TolvexStatus TOLVEX_CALL TolvexSimSetNotifyMode(int32_t mode)
{
    return Run(tolvexsim::NotifyModeCommand(mode));
}

TolvexStatus TOLVEX_CALL TolvexSimSetHoldLockWhileNotifying(int32_t hold)
{
    return Run(tolvexsim::SwitchCommand(CommandKind::SetHoldLock, hold != 0));
}

TolvexStatus TOLVEX_CALL TolvexSimFlush(void)
{
    return Run(tolvexsim::CommandOf(CommandKind::Flush));
}

TolvexStatus TOLVEX_CALL TolvexSimSetDeviceState(DeviceState state)
{
    return Run(tolvexsim::DeviceStateCommand(state));
}

TolvexStatus TOLVEX_CALL TolvexSimSetCardDataState(CardDataState state)
{
    return Run(tolvexsim::CardDataStateCommand(state));
}

TolvexStatus TOLVEX_CALL TolvexSimSwipe(const TolvexCardData *record, const char *const *items,
                                        int32_t itemCount)
{
    if (itemCount < 0 || (itemCount > 0 && !items))
        return TOLVEX_SIM_STATUS_BAD_ARGUMENT;
    tolvexsim::CardSwipe swipe;
    if (record)
        swipe.record = *record;
    for (int32_t i = 0; i < itemCount; ++i) {
        if (!items[i])
            return TOLVEX_SIM_STATUS_BAD_ARGUMENT;
        swipe.items.emplace_back(items[i]);
    }
    return Run(tolvexsim::SwipeCommand(std::move(swipe)));
}

TolvexStatus TOLVEX_CALL TolvexSimSwipeSample(int32_t index)
{
    return Run(tolvexsim::SwipeSampleCommand(index, true));
}

TolvexStatus TOLVEX_CALL TolvexSimSetProductId(int32_t productId)
{
    return Run(tolvexsim::ProductIdCommand(productId));
}

TolvexStatus TOLVEX_CALL TolvexSimSetCommandReply(const char *reply, int32_t length)
{
    if (length < 0 || (length > 0 && !reply))
        return TOLVEX_SIM_STATUS_BAD_ARGUMENT;
    return Run(tolvexsim::ReplyCommand(
        reply ? std::optional<std::string>(std::string(reply, static_cast<size_t>(length))) : std::nullopt));
}

TolvexStatus TOLVEX_CALL TolvexSimSetFault(const char *function, int32_t fault, TolvexStatus status)
{
    if (!function)
        return TOLVEX_SIM_STATUS_BAD_ARGUMENT;
    return Run(tolvexsim::FaultCommand(function, fault, status));
}

int32_t TOLVEX_CALL TolvexSimJournalCount(void)
{
    return Sim().JournalCount();
}

TolvexStatus TOLVEX_CALL TolvexSimJournalEntry(int32_t index, char *text, int32_t size)
{
    const std::optional<tolvexsim::JournalEntry> entry = Sim().JournalAt(index);
    if (!entry || !text || size <= 0)
        return TOLVEX_SIM_STATUS_BAD_ARGUMENT;
    WriteReply(entry->text, text, size);
    return TOLVEX_SIM_STATUS_OK;
}

uint64_t TOLVEX_CALL TolvexSimJournalThread(int32_t index)
{
    const std::optional<tolvexsim::JournalEntry> entry = Sim().JournalAt(index);
    return entry ? entry->thread : 0;
}

uint64_t TOLVEX_CALL TolvexSimCurrentThread(void)
{
    return tolvexsim::CurrentThreadTag();
}

TolvexStatus TOLVEX_CALL TolvexSimJournalClear(void)
{
    return Run(tolvexsim::CommandOf(CommandKind::ClearJournal));
}

int32_t TOLVEX_CALL TolvexSimLockWaiters(void)
{
    return Sim().LockWaiters();
}

} // extern "C"

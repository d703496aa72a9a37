#include "Simulator.h"

#include "TextHelpers.h"

#include <algorithm>

namespace tolvexsim {
namespace {

// Runs commands separated by ";" in order, skipping blank ones.
template <class Run> void ForEachStartupCommand(std::string_view commands, Run run)
{
    size_t start = 0;
    while (start <= commands.size()) {
        const size_t end = std::min(commands.find(';', start), commands.size());
        const std::string_view command = tolvex::Trimmed(commands.substr(start, end - start));
        start = end + 1;
        if (!command.empty())
            run(command);
    }
}

} // namespace

Simulator::Simulator(const Settings &settings, std::FILE *problems) : parts_(settings, problems)
{
    if (!settings.journalFile.empty())
        parts_.journal.AppendTo(settings.journalFile.c_str());
    // The startup commands run last, so that they can change what the other settings chose.
    parts_.Locked([&](SimLock &) {
        parts_.notifier.SetMode(settings.notifyMode);
        if (settings.autopilotMs > 0)
            parts_.eventThread.SetAutopilot(settings.autopilotMs);
        return 0;
    });
    if (!settings.replay.path.empty()) {
        std::unique_ptr<replay::SessionReplay> started = parts_.replay.LoadAsked(settings);
        parts_.Locked([&](SimLock &) {
            parts_.replay.HoldAskedLocked(std::move(started));
            return 0;
        });
    }
    ForEachStartupCommand(settings.startupCommands, [&](std::string_view command) {
        const ParsedCommand parsed = ParseCommand(command);
        const ControlReply reply = CarryOut(parsed);
        if (reply.carriedOut)
            return;
        const std::string shown =
            parsed.carriesKey ? parsed.keyword + " <key not shown>" : std::string(command);
        std::fprintf(problems, "TolvexSim: TOLVEX_SIM_STARTUP \"%s\": %s\n", shown.c_str(),
                     reply.text.c_str());
    });
}

// Each reader function is served by the reader-function calls.
#define TOLVEX_SIM_SERVED(name, carries, argumentBytes, parameters, arguments)                               \
    TolvexStatus Simulator::name parameters                                                                  \
    {                                                                                                        \
        return calls_.name arguments;                                                                        \
    }
TOLVEX_READER_FUNCTIONS(TOLVEX_SIM_SERVED)
#undef TOLVEX_SIM_SERVED

void Simulator::StopReplay()
{
    {
        const SimLock lock(parts_.mutex);
        parts_.replay.StopLocked();
    }
    parts_.replay.DropRetired();
}

int32_t Simulator::JournalCount()
{
    return parts_.Locked([&](SimLock &) { return static_cast<int32_t>(parts_.journal.Count()); });
}

std::optional<JournalEntry> Simulator::JournalAt(int32_t index)
{
    return parts_.Locked([&](SimLock &) {
        const Journal &journal = parts_.journal;
        return index >= 0 && static_cast<size_t>(index) < journal.Count()
                   ? std::optional<JournalEntry>(journal.At(static_cast<size_t>(index)))
                   : std::nullopt;
    });
}

void Simulator::StopEventThread()
{
    parts_.eventThread.Stop();
    const SimLock lock(parts_.mutex);
    parts_.notifier.DropQueued();
}

} // namespace tolvexsim

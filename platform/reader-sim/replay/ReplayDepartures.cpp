#include "ReplayDepartures.h"

#include "TextHelpers.h"
#include "TolvexSim.h"

namespace tolvexsim::replay {
namespace {

using tolvexrec::CallEvent;
using tolvexrec::ReaderFunction;

std::string Named(ReaderFunction function)
{
    return std::string(tolvexrec::ReaderFunctionName(function));
}

// A call as a departure shows it: the function and its inputs, never a command's bytes.
std::string Shown(ReaderFunction function, bool nullArgument, const std::optional<std::string> &text,
                  std::optional<int64_t> commandLength, std::optional<bool> callbackSet)
{
    std::string arguments;
    if (callbackSet)
        arguments = *callbackSet ? "fn" : "null";
    else if (commandLength)
        arguments = "a command of " + std::to_string(*commandLength) + " bytes";
    else if (text)
        arguments = tolvex::Quoted(*text, '"', 40);
    else if (nullArgument)
        arguments = "null";
    if (nullArgument && !arguments.empty() && arguments != "null")
        arguments += ", null";
    return Named(function) + "(" + arguments + ")";
}

std::string Shown(const CallEvent &call)
{
    const std::optional<std::string> &text =
        call.function == ReaderFunction::OpenDevice ? call.deviceName : call.delimiter;
    return Shown(call.function, call.nullArgument, text,
                 call.command ? std::optional<int64_t>(call.command->length) : std::nullopt,
                 call.callbackSet);
}

std::string Seconds(std::chrono::steady_clock::duration duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s",
                  std::chrono::duration_cast<std::chrono::duration<double>>(duration).count());
    return text;
}

} // namespace

ReplayDepartures::ReplayDepartures(ReplayMode mode, Note note, std::FILE *problems)
    : mode_(mode), note_(std::move(note)), problems_(problems)
{}

void ReplayDepartures::CallOverdue(const ReplayStep &late, std::chrono::steady_clock::duration waited)
{
    ++departures_;
    Say("replay " + std::string(Mode()) + ": departure: " + Shown(late.call) + " (seq " +
            std::to_string(late.Seq()) + ", recorded thread " + std::to_string(late.Thread()) +
            ") has not returned " + Seconds(waited) + " after its turn; the replay goes on as if it had",
        true);
}

void ReplayDepartures::EventMissing(const ReplayStep &missing, std::chrono::steady_clock::duration waited)
{
    ++departures_;
    const std::string what =
        missing.kind == ReplayStep::Kind::Call
            ? Shown(missing.call) + " (seq " + std::to_string(missing.Seq()) + ", recorded thread " +
                  std::to_string(missing.Thread()) + ") did not come"
            : "the notification of seq " + std::to_string(missing.Seq()) +
                  " could not be delivered (the program's function for the one before it has not "
                  "returned)";
    Say("replay " + std::string(Mode()) + ": departure: " + what + " within " + Seconds(waited) +
            " of its turn; the replay goes on without it",
        true);
}

void ReplayDepartures::CallDeparted(const ProgramCall &inputs, const std::string &where, bool known,
                                    const ReplayStep *expected)
{
    const std::string came = Shown(
        inputs.function, inputs.nullArgument, inputs.text,
        inputs.command ? std::optional<int64_t>(static_cast<int64_t>(inputs.command->size())) : std::nullopt,
        inputs.callbackSet);
    const std::string recorded = !known     ? "no recorded thread not yet taken begins with it"
                                 : expected ? "the recording has " + Shown(expected->call) + " (seq " +
                                                  std::to_string(expected->Seq()) + ") next there"
                                            : "the recording has no more calls there";
    if (mode_ == ReplayMode::Strict) {
        ++departures_;
        Say("replay strict: departure: " + came + " came " + where + ", where " + recorded + "; it returns " +
                std::to_string(TOLVEX_SIM_STATUS_REPLAY_DEPARTED),
            true);
        return;
    }
    ++answeredFromState_;
    Say("replay follow: departure: " + came + " came " + where + ", where " + recorded +
            "; answered from the recording's state",
        true);
}

void ReplayDepartures::CallSkipped(const ReplayStep &skipped, const ReplayStep &target)
{
    ++skipped_;
    Say("replay follow: " + Shown(skipped.call) + " (seq " + std::to_string(skipped.Seq()) +
            ") skipped: the program went on to " + Shown(target.call),
        true);
}

void ReplayDepartures::NeverReturned(const ReplayStep &call)
{
    Say("replay: " + Shown(call.call) + " (seq " + std::to_string(call.Seq()) +
            ") began in the recording and never returned (the library hung or ended there); it returns " +
            std::to_string(TOLVEX_SIM_STATUS_REPLAY_ENDED),
        true);
}

void ReplayDepartures::ReturnedBeforeNotification(const ReplayStep &call, int64_t notificationSeq)
{
    Say("replay: " + Shown(call.call) + " (seq " + std::to_string(call.Seq()) +
            ") returns before the function of the notification of seq " + std::to_string(notificationSeq) +
            " has, which in the recording it had not",
        false);
}

void ReplayDepartures::ReplayEnded()
{
    Say("replay ended at its first departure (stop-on-departure): every reader function returns " +
            std::to_string(TOLVEX_SIM_STATUS_REPLAY_ENDED) + " from now on, and no notification comes",
        true);
}

void ReplayDepartures::Say(const std::string &text, bool loud)
{
    if (loud && problems_) {
        std::fprintf(problems_, "TolvexSim: %s\n", text.c_str());
        std::fflush(problems_);
    }
    const std::lock_guard<std::mutex> guard(notesMutex_);
    notes_.push_back(text);
}

void ReplayDepartures::Flush()
{
    std::vector<std::string> notes;
    {
        const std::lock_guard<std::mutex> guard(notesMutex_);
        notes.swap(notes_);
    }
    for (std::string &note : notes)
        note_(std::move(note));
}

} // namespace tolvexsim::replay

/*
 * Holds the one replay that can be on at a time and switches it on or off. The environment
 * settings and the control command both read a session file through Load and hand the result to
 * Replace, which swaps it in under a lock and lets the old one end outside that lock. ActiveReplay
 * gives a reader function a shared pointer that keeps the replay alive for the length of its call.
 * StartReplayFromEnvironment has to come first, since it also settles when the shared state is
 * made, and StopReplay has to come before the simulator goes, since a replay writes to its
 * journal.
 */
#include "ReplayHooks.h"

#include "CommandParser.h"
#include "TextHelpers.h"

#include <cctype>
#include <cstring>
#include <mutex>

namespace tolvexsim::replay {
namespace {

// On Windows made once and never destroyed: at exit the system has already ended the replay's
// thread, and a static destructor joining it would wait under the loader's lock for good.
// Elsewhere it goes with the library at unload, so that a library loaded again leaks nothing; it is
// made as the simulator starts (StartReplayFromEnvironment), before the simulator's clean-up is
// registered, so it is destroyed after that clean-up has stopped the replay (StopReplay).
struct ReplayState
{
    // Guards the two fields below, which are read and written together so that a caller never
    // pairs a new replay with an old flag.
    std::mutex mutex;
    std::shared_ptr<SessionReplay> replay;
    // Set when the start from the environment failed; a later successful load, "replay off" or
    // StopReplay clears it.
    bool unusable = false;
};

ReplayState &State()
{
#ifdef _WIN32
    static ReplayState *const state = new ReplayState();
    return *state;
#else
    static ReplayState state;
    return state;
#endif
}

std::string_view Trimmed(std::string_view text)
{
    // The cast matters: std::isspace is undefined for a negative char, which bytes above 127 can
    // be.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// The rest of `text` after its first word when that word is `keyword`.
std::optional<std::string_view> AfterKeyword(std::string_view text, std::string_view keyword)
{
    // Whole words are compared: with the keyword "replay", "replay status" gives "status",
    // "replaying x" gives nullopt, and "replay" alone gives an empty view. The result points into
    // the caller's text.
    text = Trimmed(text);
    size_t end = 0;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
        ++end;
    if (!EqualsIgnoringCase(text.substr(0, end), keyword))
        return std::nullopt;
    return Trimmed(text.substr(end));
}

std::shared_ptr<SessionReplay> Load(Simulator &simulator, const ReplayRequest &request, std::string &error)
{
    tolvexrec::SessionParse parsed = tolvexrec::ReadSessionFile(request.path);
    if (!parsed.session) {
        error = parsed.error;
        return nullptr;
    }
    // The note function keeps a reference to the simulator, which therefore has to outlive the
    // replay. Making the object also starts its clock and its notification thread.
    return std::make_shared<SessionReplay>(
        std::move(*parsed.session), request.options,
        [&simulator](std::string note) { simulator.JournalNote(std::move(note)); });
}

void Replace(std::shared_ptr<SessionReplay> replay, bool unusable)
{
    // Declared outside the inner block so that it outlives the guard: the destructor joins the
    // replay's thread, which may be inside a program function that calls ActiveReplay and needs
    // this mutex.
    std::shared_ptr<SessionReplay> previous;
    {
        ReplayState &state = State();
        const std::lock_guard<std::mutex> guard(state.mutex);
        previous = std::move(state.replay);
        state.replay = std::move(replay);
        state.unusable = unusable;
    }
    // The previous replay's thread ends here, outside the lock, once no call holds it.
}

} // namespace

void StartReplayFromEnvironment(Simulator &simulator, const Environment &environment, std::FILE *problems)
{
    // Called for its side effect: the state is made now even when no replay is asked for, which
    // fixes the order of destruction described at ReplayState.
    State();
    const char *path = environment("TOLVEX_SIM_REPLAY");
    if (!path || !*path)
        return;
    ReplayRequest request{path, {}};
    const char *mode = environment("TOLVEX_SIM_REPLAY_MODE");
    const char *speed = environment("TOLVEX_SIM_REPLAY_SPEED");
    std::string error;
    if (mode && *mode && EqualsIgnoringCase(mode, "follow"))
        request.options.mode = ReplayMode::Follow;
    else if (mode && *mode && !EqualsIgnoringCase(mode, "strict"))
        error = "TOLVEX_SIM_REPLAY_MODE=" + Quoted(mode, '"', 40) + " is not strict or follow";
    if (speed && *speed) {
        const std::optional<double> factor = ParseSpeed(speed);
        if (factor)
            request.options.speed = *factor;
        else
            error = "TOLVEX_SIM_REPLAY_SPEED=" + Quoted(speed, '"', 40) + " is not a number from 0 up";
    }
    // A bad mode or speed has already set `error`, so the file is not read and the start counts as
    // failed.
    std::shared_ptr<SessionReplay> replay = error.empty() ? Load(simulator, request, error) : nullptr;
    if (!replay) {
        std::fprintf(
            problems,
            "TolvexSim: TOLVEX_SIM_REPLAY %s cannot be replayed: %s; every reader function returns %d\n",
            Quoted(path, '"', 200).c_str(), error.c_str(), kReplayUnusableStatus);
        simulator.JournalNote("replay: the session asked for at start cannot be replayed: " +
                              Quoted(error, '"', 200));
    }
    Replace(std::move(replay), !error.empty());
}

std::optional<ControlReply> ReplayControl(Simulator &simulator, std::string_view command)
{
    const std::optional<std::string_view> words = AfterKeyword(command, "replay");
    if (!words)
        return std::nullopt;
    // The whole rest has to be this one word; "off" followed by more words is parsed below as a
    // file name with options. An empty rest also goes there and gets the usage message.
    if (EqualsIgnoringCase(*words, "off")) {
        Replace(nullptr, false);
        return ControlReply{true, "OK replay off: the device model answers"};
    }
    if (EqualsIgnoringCase(*words, "status")) {
        bool unusable = false;
        const std::shared_ptr<SessionReplay> replay = ActiveReplay(unusable);
        if (unusable)
            return ControlReply{true, "OK no replay: the session asked for at start could not be read"};
        return ControlReply{true, replay ? replay->Status() : "OK no replay"};
    }
    std::string error;
    const std::optional<ReplayRequest> request = ParseReplayRequest(*words, error);
    if (!request)
        return ControlReply{false, error};
    std::shared_ptr<SessionReplay> replay = Load(simulator, *request, error);
    if (!replay)
        return ControlReply{false,
                            "ERROR: " + Quoted(request->path, '\'', 80) + " cannot be replayed: " + error};
    // Taken before the replay is shared, after which calls from other threads can move its counts
    // on.
    const std::string status = replay->Status();
    Replace(std::move(replay), false);
    return ControlReply{true, status};
}

std::optional<ControlReply> ReplayChannelCommand(Simulator &simulator, const char *command, int32_t length)
{
    if (!command || length <= 0)
        return std::nullopt;
    // `length` is an upper limit: the text ends at the first NUL if one comes earlier.
    const std::string_view text(command, strnlen(command, static_cast<size_t>(length)));
    const std::optional<std::string_view> simulatorCommand = SimulatorCommandIn(text);
    return simulatorCommand ? ReplayControl(simulator, *simulatorCommand) : std::nullopt;
}

std::shared_ptr<SessionReplay> ActiveReplay(bool &unusable)
{
    ReplayState &state = State();
    const std::lock_guard<std::mutex> guard(state.mutex);
    unusable = state.unusable;
    return state.replay;
}

void StopReplay()
{
    Replace(nullptr, false);
}

} // namespace tolvexsim::replay

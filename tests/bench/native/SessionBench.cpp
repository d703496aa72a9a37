// Loading and checking a session file against its size: sessions of 10 to 100 MB of the simulated
// reader's encrypted swipes, each loaded whole (ReadSessionFile), streamed (SessionReader),
// checked and shown by TolvexSession, each in a process of its own so that its peak memory is its own.
// Figures only, as a Markdown table: nothing here passes or fails.
#include "SimulatedSwipes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>
#include <string>

namespace {

using namespace tolvexrec;

// A session of about `megabytes` MB, scrubbed, sealed and ended as the recorder writes it.
size_t WriteSession(const std::string &path, size_t megabytes, size_t &events)
{
    tolvextest::SimulatedSwipes reader(TOLVEX_SIMULATOR_PATH, "encrypting");
    std::ofstream file(path, std::ios::binary);
    LineSealer sealer;
    SessionHeader header;
    header.started = "2027-01-01T22:30:05Z";
    header.host = "bench";
    std::string line = sealer.Seal(FormatHeader(header)) + "\n";
    size_t bytes = line.size();
    file << line;
    EndEvent end;
    for (int swipe = 0; bytes < megabytes * 1000 * 1000; ++swipe)
        for (const SessionEvent &event : reader.Swipe(swipe % 5 + 1)) {
            line = sealer.Seal(FormatEvent(tolvextest::SimulatedSwipes::AsWritten(event))) + "\n";
            bytes += line.size();
            file << line;
            ++(std::holds_alternative<CallEvent>(event) ? end.calls : end.notifications);
        }
    end.atMicros = reader.Micros();
    line = sealer.Seal(FormatEvent(end)) + "\n";
    file << line;
    events = static_cast<size_t>(end.calls + end.notifications + 1);
    return bytes + line.size();
}

struct Measured
{
    double seconds = 0;
    long peakKiB = 0;
    int status = 0;
};

// A fresh process running `arguments`: its time and its peak resident memory.
Measured InChild(const std::vector<std::string> &arguments)
{
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    // Spawned, not forked: a forked child's peak would count the pages it shares with the bench.
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return {0, 0, 127};
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return {took.count(), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

int LoadWhole(const std::string &path)
{
    const SessionParse parsed = ReadSessionFile(path);
    return parsed.session && parsed.session->complete ? 0 : 1;
}

int Stream(const std::string &path)
{
    std::string error;
    const std::unique_ptr<SessionReader> reader = SessionReader::Open(path, error);
    if (!reader)
        return 1;
    while (reader->Next()) {
    }
    return reader->Error().empty() && reader->Complete() ? 0 : 1;
}

std::string Row(const char *what, const Measured &measured)
{
    char row[160];
    std::snprintf(row, sizeof row, " %s | %.2f s | %.0f MB | %d |", what, measured.seconds,
                  measured.peakKiB / 1024.0, measured.status);
    return row;
}

} // namespace

int main(int argc, char **argv)
{
    // The bench runs itself again to load a file in a process of its own.
    if (argc == 3 && std::string(argv[1]) == "--load")
        return LoadWhole(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--stream")
        return Stream(argv[2]);
    const std::string self = "/proc/self/exe";
    std::printf("| session | events | how | time | peak memory | exit status |\n");
    std::printf("|---|---:|---|---:|---:|---:|\n");
    for (const size_t megabytes : {10, 25, 50, 100}) {
        const std::string path = "/tmp/tolvex-session-bench-" + std::to_string(getpid()) + ".jsonl";
        // Written by a child, so that the bench itself stays small: a child it starts counts the
        // pages it shares with the bench until it has started its program.
        size_t written[2] = {0, 0};
        int channel[2];
        if (pipe(channel) != 0)
            return 1;
        if (fork() == 0) {
            written[0] = WriteSession(path, megabytes, written[1]);
            _exit(write(channel[1], written, sizeof written) == sizeof written ? 0 : 1);
        }
        if (read(channel[0], written, sizeof written) != sizeof written)
            return 1;
        close(channel[0]);
        close(channel[1]);
        wait(nullptr);
        const size_t bytes = written[0];
        const size_t events = written[1];
        const std::pair<const char *, std::vector<std::string>> ways[] = {
            {"`ReadSessionFile` (every event in memory)", {self, "--load", path}},
            {"`SessionReader` (streamed)", {self, "--stream", path}},
            {"`TolvexSession check`", {TOLVEX_SESSION_TOOL_PATH, "check", path}},
            {"`TolvexSession show`", {TOLVEX_SESSION_TOOL_PATH, "show", path}}};
        for (const auto &[what, arguments] : ways)
            std::printf("| %.1f MB | %zu |%s\n", bytes / 1e6, events, Row(what, InChild(arguments)).c_str());
        std::fflush(stdout);
        std::remove(path.c_str());
    }
    return 0;
}

/*
 * Runs a detached thread that owns a named pipe and turns each line a client sends into a
 * simulator command, writing back the reply text and a newline. The thread loops for the life of
 * the process: create the pipe, wait for a client, serve it until reading or writing fails, close,
 * start over. The simulator is held by reference, so it must outlive that thread.
 */
#include "PipeServer.h"

#include "CommandLanguage.h"
#include "Simulator.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <windows.h>

namespace tolvexsim {
namespace {

constexpr DWORD kBufferSize = 4096;
// How long to wait before trying again to own a pipe name another process holds.
constexpr DWORD kRetryMs = 500;

bool WriteAll(HANDLE pipe, const std::string &bytes)
{
    // One WriteFile may take only part of the bytes, so the rest is sent from where it stopped.
    size_t written = 0;
    while (written < bytes.size()) {
        DWORD chunk = 0;
        if (!WriteFile(pipe, bytes.data() + written, static_cast<DWORD>(bytes.size() - written),
                       &chunk, nullptr))
            return false;
        written += chunk;
    }
    return true;
}

void ServeClient(HANDLE pipe, Simulator &simulator)
{
    std::string pending;
    char chunk[kBufferSize];
    DWORD received = 0;
    while (ReadFile(pipe, chunk, sizeof chunk, &received, nullptr)) {
        // Reads need not match lines: after "a\nb" arrives, "a" runs and "b" waits for its
        // newline. An unfinished line is dropped when the client goes.
        pending.append(chunk, received);
        for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!WriteAll(pipe, RunControlCommand(simulator, line).text + "\n"))
                return;
        }
    }
}

void Serve(std::string name, Simulator &simulator)
{
    for (;;) {
        HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                                           PIPE_REJECT_REMOTE_CLIENTS,
                                       1, kBufferSize, kBufferSize, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            Sleep(kRetryMs);
            continue;
        }
        // A client may connect between creation and this call, which then fails with
        // ERROR_PIPE_CONNECTED although the connection is good.
        if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED)
            ServeClient(pipe, simulator);
        DisconnectNamedPipe(pipe);
        CloseHandle(pipe);
    }
}

} // namespace

void StartPipeServer(Simulator &simulator)
{
    const char *configured = std::getenv("TOLVEX_SIM_PIPE");
    const std::string name = configured && *configured ? configured : "\\\\.\\pipe\\TolvexSim";
    KeepLibraryLoaded();
    // Never joined: Windows ends the thread with the process.
    std::thread(Serve, name, std::ref(simulator)).detach();
}

} // namespace tolvexsim

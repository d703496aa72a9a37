// A client of the simulated reader's control pipe (Windows), for tests that drive a simulator
// running in another process: one command line out, one reply line back.
//
//     SimPipeClient sim;                  // \\.\pipe\TolvexSim, or TOLVEX_SIM_PIPE
//     EXPECT_EQ(sim.send("swipe 2"), "OK");
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <cstdlib>
#include <string>
#include <utility>

class SimPipeClient
{
public:
    // The pipe the simulator serves by default: TOLVEX_SIM_PIPE, or \\.\pipe\TolvexSim.
    static std::string defaultPipeName()
    {
        const char *configured = std::getenv("TOLVEX_SIM_PIPE");
        return configured && *configured ? configured : "\\\\.\\pipe\\TolvexSim";
    }

    explicit SimPipeClient(std::string pipeName = defaultPipeName(), DWORD connectTimeoutMs = 30000)
        : pipeName_(std::move(pipeName)), connectTimeoutMs_(connectTimeoutMs)
    {}

    // Connects (waiting for the server to appear, up to the timeout), sends `command` and returns
    // the reply line without its "\n". Failures come back as "ERROR: ..." replies too.
    std::string send(const std::string &command) const
    {
        const HANDLE pipe = connect();
        if (pipe == INVALID_HANDLE_VALUE)
            return "ERROR: no simulator on " + pipeName_;
        const std::string line = command + "\n";
        DWORD written = 0;
        std::string reply;
        if (WriteFile(pipe, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
            written == line.size()) {
            char byte = 0;
            DWORD received = 0;
            while (ReadFile(pipe, &byte, 1, &received, nullptr) && received == 1 && byte != '\n')
                reply += byte;
            if (byte != '\n')
                reply = "ERROR: the simulator closed the pipe before replying";
        } else {
            reply = "ERROR: could not write to " + pipeName_;
        }
        CloseHandle(pipe);
        return reply;
    }

    // A raw connection, waiting for the server up to the timeout; INVALID_HANDLE_VALUE if none.
    HANDLE connect() const
    {
        const ULONGLONG deadline = GetTickCount64() + connectTimeoutMs_;
        for (;;) {
            const HANDLE pipe = CreateFileA(pipeName_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
            if (pipe != INVALID_HANDLE_VALUE || GetTickCount64() >= deadline)
                return pipe;
            // Busy: another client is being served. Missing: the server is not up yet, or is
            // between two clients.
            if (GetLastError() == ERROR_PIPE_BUSY)
                WaitNamedPipeA(pipeName_.c_str(), 500);
            else
                Sleep(50);
        }
    }

private:
    std::string pipeName_;
    DWORD connectTimeoutMs_;
};

#endif // _WIN32

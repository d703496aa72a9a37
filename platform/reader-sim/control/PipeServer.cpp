#include "PipeServer.h"

#include "EventThread.h"
#include "Simulator.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <sddl.h>

namespace tolvexsim {
namespace {

constexpr DWORD kBufferSize = 4096;

std::atomic<int> g_clients{0};

bool WriteAll(HANDLE pipe, const std::string &bytes)
{
    size_t written = 0;
    while (written < bytes.size()) {
        DWORD chunk = 0;
        if (!WriteFile(pipe, bytes.data() + written, static_cast<DWORD>(bytes.size() - written), &chunk,
                       nullptr))
            return false;
        written += chunk;
    }
    return true;
}

// Hands the client what was written to it, then disconnects it.
void Disconnect(HANDLE pipe)
{
    FlushFileBuffers(pipe);
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
}

// Disconnects a client that is not served and stops counting it.
void LetGo(HANDLE pipe)
{
    Disconnect(pipe);
    --g_clients;
}

// Lines out of a byte stream, each at most kPipeLineLimit bytes; the bytes of a longer one are
// dropped up to its end, which is answered with one error. Each byte is looked at once.
class LineReader
{
public:
    // Takes `size` more bytes and calls `line(text)` for each line they complete, or
    // `tooLong()` for each over-long one; stops at the first call that returns false.
    template <class Line, class TooLong> bool Take(const char *bytes, size_t size, Line line, TooLong tooLong)
    {
        for (size_t i = 0; i < size; ++i) {
            const char byte = bytes[i];
            if (byte == '\n') {
                const bool carryOn = overlong_ ? tooLong() : line(pending_);
                pending_.clear();
                overlong_ = false;
                if (!carryOn)
                    return false;
            } else if (overlong_) {
                continue;
            } else if (pending_.size() == kPipeLineLimit) {
                pending_.clear();
                overlong_ = true;
            } else {
                pending_ += byte;
            }
        }
        return true;
    }

private:
    std::string pending_;
    bool overlong_ = false;
};

void ServeClient(HANDLE pipe, Simulator &simulator)
{
    LineReader reader;
    char chunk[kBufferSize];
    DWORD received = 0;
    const std::string tooLong =
        "ERROR: command line longer than " + std::to_string(kPipeLineLimit) + " bytes\n";
    while (ReadFile(pipe, chunk, sizeof chunk, &received, nullptr)) {
        const bool carryOn = reader.Take(
            chunk, received,
            [&](const std::string &line) { return WriteAll(pipe, simulator.Control(line).text + "\n"); },
            [&] { return WriteAll(pipe, tooLong); });
        if (!carryOn)
            break;
    }
    Disconnect(pipe);
}

// The threads that serve the clients, each one client after another; none ever ends, and the
// process ends them. Under Wine, and more so through the i386 emulator, threads that start and end
// with their client race the process: a thread started while the previous one was ending now and
// then never ran (its client then waited for good), and a thread ending while the process ends now
// and then crashes the whole process at its exit (with eight ending at once, about one exit in
// twelve through the emulator, one in a hundred natively). A thread is added only when a client
// waits and none is idle, so there are never more than kPipeClients.
class ServingThreads
{
public:
    explicit ServingThreads(Simulator &simulator)
        : simulator_(simulator), clientsWaiting_(CreateSemaphoreA(nullptr, 0, kPipeClients, nullptr))
    {
        InitializeCriticalSection(&lock_);
    }

    // Hands a counted client to an idle thread, or to a new one; false when there is neither.
    bool Serve(HANDLE pipe)
    {
        EnterCriticalSection(&lock_);
        waiting_.push_back(pipe);
        bool served = clientsWaiting_ != nullptr;
        if (served && static_cast<int>(waiting_.size()) > idle_) {
            const HANDLE thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
            served = thread != nullptr;
            if (served) {
                CloseHandle(thread);
                ++idle_;
            }
        }
        if (!served)
            waiting_.pop_back();
        LeaveCriticalSection(&lock_);
        if (served)
            ReleaseSemaphore(clientsWaiting_, 1, nullptr);
        return served;
    }

private:
    static DWORD WINAPI Run(void *context)
    {
        auto &self = *static_cast<ServingThreads *>(context);
        for (;;) {
            WaitForSingleObject(self.clientsWaiting_, INFINITE);
            EnterCriticalSection(&self.lock_);
            --self.idle_;
            const HANDLE pipe = self.waiting_.front();
            self.waiting_.pop_front();
            LeaveCriticalSection(&self.lock_);
            ServeClient(pipe, self.simulator_);
            // Idle before the client stops counting: the next client accepted in its place finds
            // this thread, so none is added beyond kPipeClients.
            EnterCriticalSection(&self.lock_);
            ++self.idle_;
            LeaveCriticalSection(&self.lock_);
            --g_clients;
        }
    }

    Simulator &simulator_;
    const HANDLE clientsWaiting_;
    CRITICAL_SECTION lock_;
    std::deque<HANDLE> waiting_;
    int idle_ = 0;
};

struct LocalFreer
{
    void operator()(void *memory) const { LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalFreer>;

// A descriptor that lets the current user, and nobody else, use the pipe.
SecurityDescriptor CurrentUserOnly()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    const BOOL known = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    LPSTR sid = nullptr;
    if (!known || !ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid, &sid))
        return nullptr;
    const std::string sddl = std::string("D:P(A;;GA;;;") + sid + ")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return nullptr;
    return SecurityDescriptor(descriptor);
}

void Serve(std::string name, Simulator &simulator)
{
    const SecurityDescriptor descriptor = CurrentUserOnly();
    if (!descriptor) {
        std::fprintf(stderr,
                     "TolvexSim: cannot restrict the control pipe %s to this user; it is "
                     "not served\n",
                     name.c_str());
        return;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    // Never freed: its threads serve on if this loop ends, until the process ends.
    ServingThreads &threads = *new ServingThreads(simulator);
    DWORD firstInstance = FILE_FLAG_FIRST_PIPE_INSTANCE;
    for (;;) {
        HANDLE pipe =
            CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | firstInstance,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                             PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0, &attributes);
        if (pipe == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // Windows refuses a first instance whose name exists with ERROR_ACCESS_DENIED, Wine
            // with ERROR_PIPE_BUSY when the holder allows no more instances.
            if (firstInstance && (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY))
                std::fprintf(stderr,
                             "TolvexSim: the control pipe %s is held by another process; it is "
                             "not served here\n",
                             name.c_str());
            else
                std::fprintf(stderr, "TolvexSim: the control pipe %s failed (error %lu)\n", name.c_str(),
                             GetLastError());
            return;
        }
        firstInstance = 0;
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
            CloseHandle(pipe);
            continue;
        }
        if (++g_clients > kPipeClients) {
            WriteAll(pipe, "ERROR: busy: the simulator serves " + std::to_string(kPipeClients) +
                               " clients already; try again later\n");
            LetGo(pipe);
            continue;
        }
        if (!threads.Serve(pipe)) {
            std::fprintf(stderr, "TolvexSim: no thread for a control pipe client (error %lu)\n",
                         GetLastError());
            LetGo(pipe);
        }
    }
}

} // namespace

void StartPipeServer(Simulator &simulator, const std::string &name)
{
    KeepLibraryLoaded();
    std::thread(Serve, name, std::ref(simulator)).detach();
}

} // namespace tolvexsim

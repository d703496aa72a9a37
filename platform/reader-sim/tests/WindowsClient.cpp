// A Windows program that uses Tolvex.dll as any client would, through its import library: the
// reader functions, a notification on the caller's and on the simulator's thread with a call back
// into the library, and the control pipe. Prints each failed check and exits non-zero.
#include "Check.h"
#include "SimPipeClient.h"
#include "TolvexSim.h"
#include "TolvexText.h"

#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" int32_t ProductIdSeenFromC(void);

namespace {

struct Seen
{
    int32_t state;
    uint64_t thread;
    std::string pan; // read back from inside the notification
};
std::vector<Seen> g_deviceStates;
std::vector<Seen> g_cardDataStates;

void TOLVEX_CALL OnDeviceState(DeviceState state)
{
    g_deviceStates.push_back({state, TolvexSimCurrentThread(), ""});
}

void TOLVEX_CALL OnCardDataState(CardDataState state)
{
    TolvexCardData record;
    std::memset(&record, 0, sizeof record);
    TolvexGetCardData(&record);
    g_cardDataStates.push_back({state, TolvexSimCurrentThread(), std::string(TolvexFieldText(record.PAN))});
}

std::string SendCommand(const char *command)
{
    char response[260] = {};
    const TolvexStatus status =
        TolvexSendCommand(command, static_cast<int32_t>(std::strlen(command)), response, sizeof response);
    return status == 0 ? response : "status " + std::to_string(status);
}

// A raw connection to the control pipe, for what SimPipeClient's one line at a time cannot show.
HANDLE ConnectToPipe()
{
    return SimPipeClient(SimPipeClient::defaultPipeName(), 5000).connect();
}

bool WriteBytes(HANDLE pipe, const std::string &bytes)
{
    DWORD written = 0;
    return WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// One reply line, waiting for it a generous while at most; a missing end of line is marked.
std::string ReadLine(HANDLE pipe)
{
    std::string line;
    const ULONGLONG deadline = GetTickCount64() + 5000;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
            break;
        if (available == 0) {
            if (GetTickCount64() >= deadline)
                break;
            Sleep(5);
            continue;
        }
        char byte = 0;
        DWORD received = 0;
        if (!ReadFile(pipe, &byte, 1, &received, nullptr) || received != 1)
            break;
        if (byte == '\n')
            return line;
        line += byte;
    }
    return line + "<no end of line>";
}

// The ids of this process's threads, in ascending order.
std::vector<DWORD> ThreadsOfThisProcess()
{
    std::vector<DWORD> ids;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return ids;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ids.push_back(entry.th32ThreadID);
    CloseHandle(snapshot);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Whether only this process's user may use the pipe: one ACE in its access list, for that user.
bool OnlyThisUserMayUse(HANDLE pipe)
{
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    bool onlyUser = false;
    ACCESS_ALLOWED_ACE *ace = nullptr;
    HANDLE token = nullptr;
    if (acl && acl->AceCount == 1 && GetAce(acl, 0, reinterpret_cast<void **>(&ace)) &&
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        char buffer[256];
        DWORD size = 0;
        if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
            onlyUser = EqualSid(reinterpret_cast<PSID>(&ace->SidStart),
                                reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid);
        CloseHandle(token);
    }
    LocalFree(descriptor);
    return onlyUser;
}

} // namespace

int main()
{
    const uint64_t mainThread = TolvexSimCurrentThread();
    CHECK(TolvexSimReset() == 0);
    CHECK(TolvexDeviceStateChangedNotify(OnDeviceState) == 0);
    CHECK(TolvexCardDataStateChangedNotify(OnCardDataState) == 0);

    // Notified on the caller's thread, inside the call.
    CHECK(TolvexOpenDevice("") == 0);
    CHECK(g_deviceStates.size() == 1 && g_deviceStates[0].state == 1 &&
          g_deviceStates[0].thread == mainThread);
    CHECK_TEXT("TolvexSim 1.0", SendCommand("version"));
    CHECK_TEXT("OK", SendCommand("sim swipe 2"));
    CHECK(g_cardDataStates.size() == 1 && g_cardDataStates[0].state == 1 &&
          g_cardDataStates[0].pan == "555555******4444" && g_cardDataStates[0].thread == mainThread);

    // Notified on the simulator's own thread.
    char reply[260] = {};
    CHECK(TolvexSimControl("notify thread", reply, sizeof reply) == 0 && std::strcmp(reply, "OK") == 0);
    CHECK(TolvexSimSwipeSample(1) == 0);
    CHECK(TolvexSimFlush() == 0);
    CHECK(g_cardDataStates.size() == 2 && g_cardDataStates[1].pan == "411111******1111" &&
          g_cardDataStates[1].thread != mainThread);

    // The control pipe, served by this very process.
    const SimPipeClient pipe;
    CHECK_TEXT("OK", pipe.send("pid 77"));
    CHECK_TEXT("ERROR: unknown simulator command 'bogus'", pipe.send("bogus 1"));
    CHECK_NUMBER(77, ProductIdSeenFromC());
    // The replay is a command of the pipe's like any other.
    CHECK_TEXT("OK no replay", pipe.send("replay status"));
    CHECK(pipe.send("replay Z:\\no\\such.jsonl").find("cannot be replayed: cannot open the session file") !=
          std::string::npos);

    // A client that connects and sends nothing locks nobody out, an over-long line is refused
    // with an error and the next line served, and beyond the clients served at once one more is
    // told so.
    std::vector<HANDLE> idle;
    idle.push_back(ConnectToPipe());
    CHECK(idle.back() != INVALID_HANDLE_VALUE);
    CHECK(OnlyThisUserMayUse(idle.back()));
    CHECK(SimPipeClient(SimPipeClient::defaultPipeName(), 5000).send("pid 78") == "OK");
    const HANDLE streaming = ConnectToPipe();
    CHECK(WriteBytes(streaming, std::string(100000, 'x') + "\npid 79\n"));
    CHECK(ReadLine(streaming) == "ERROR: command line longer than 4096 bytes");
    CHECK(ReadLine(streaming) == "OK");
    CHECK(ProductIdSeenFromC() == 79);
    CloseHandle(streaming);
    // The server lets go of the clients that left before it counts the next ones.
    Sleep(200);
    while (idle.size() < 8)
        idle.push_back(ConnectToPipe());
    const HANDLE oneTooMany = ConnectToPipe();
    CHECK(ReadLine(oneTooMany) == "ERROR: busy: the simulator serves 8 clients already; try again later");
    CloseHandle(oneTooMany);
    for (HANDLE pipe : idle)
        CloseHandle(pipe);

    // Clients one after another are served by the threads already there: no thread starts or
    // ends with a client (under Wine such threads raced the process's own start and end).
    const std::vector<DWORD> threadsBefore = ThreadsOfThisProcess();
    for (int client = 0; client < 3; ++client) {
        const HANDLE served = ConnectToPipe();
        CHECK(WriteBytes(served, "pid 80\n") && ReadLine(served) == "OK");
        const std::vector<DWORD> threadsNow = ThreadsOfThisProcess();
        CHECK(!threadsNow.empty() && std::includes(threadsBefore.begin(), threadsBefore.end(),
                                                   threadsNow.begin(), threadsNow.end()));
        CloseHandle(served);
    }

    CHECK(TolvexCloseDevice() == 0);
    CHECK(TolvexSimFlush() == 0);
    CHECK(g_deviceStates.size() == 2 && g_deviceStates[1].state == 0 &&
          g_deviceStates[1].thread != mainThread);

    return CheckSummary();
}

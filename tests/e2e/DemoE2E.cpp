// End-to-end tests of TolvexDemo.exe: each group starts the real program against the simulated
// reader, drives it through window messages and the simulator's control pipe, and reads back
// the output pane. Usage: TolvexDemoE2E <group>, or TolvexDemoE2E print-pane|close for a
// running demo (scripts/run-demo.sh).

#include "E2eSupport.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

std::vector<TestCase> WindowTests();
std::vector<TestCase> PollingTests();
std::vector<TestCase> StormTests();
std::vector<TestCase> ResourceTests();
std::vector<TestCase> EndingTests();
std::vector<TestCase> OpenTests();
std::vector<TestCase> SwipeTests();

namespace
{
struct Group
{
    const char *name;
    // How the simulator notifies in the one run the group's tests share; null when each test
    // starts runs of its own, or needs none.
    const char *notifyMode;
    std::vector<TestCase> (*tests)();
};

const Group groups[] = {
    {"window", "caller", &WindowTests}, {"polling", "caller", &PollingTests},
    {"storm", "thread", &StormTests},   {"resources", nullptr, &ResourceTests},
    {"ending", nullptr, &EndingTests},  {"open", nullptr, &OpenTests},
    {"swipes", nullptr, &SwipeTests},
};

int RunGroup(const Group &group)
{
    int failed = 0;
    try
    {
        if (group.notifyMode != nullptr)
            demo = std::make_unique<DemoProcess>(group.notifyMode);
        failed = RunTests(group.tests());
    }
    catch (const TestAborted &)
    {
        std::printf("the demo did not start\n");
        failed = 1;
    }
    demo.reset();
    return failed;
}

// ---- helper modes for scripts/run-demo.sh ----

HWND FindRunningDemo()
{
    return ::FindWindowA("#32770", "TolvexDemo");
}

int PrintPane()
{
    const HWND dialog = FindRunningDemo();
    if (dialog == nullptr)
    {
        std::fprintf(stderr, "no TolvexDemo window\n");
        return 1;
    }
    const HWND pane = ::GetDlgItem(dialog, OUTPUT_PANE);
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutA(pane, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 10000, &length))
        return 1;
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutA(pane, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                               SMTO_NORMAL, 10000, &copied))
        return 1;
    _setmode(_fileno(stdout), _O_BINARY);
    std::fwrite(text.data(), 1, copied, stdout);
    std::fputs("\r\n", stdout);
    return 0;
}

int CloseDemo()
{
    const HWND dialog = FindRunningDemo();
    if (dialog == nullptr)
        return 1;
    ::PostMessageA(dialog, WM_CLOSE, 0, 0);
    for (int waited = 0; ::IsWindow(dialog) && waited < 10000; waited += 50)
        ::Sleep(50);
    return ::IsWindow(dialog) ? 1 : 0;
}
} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "print-pane")
        return PrintPane();
    if (mode == "close")
        return CloseDemo();
    for (const Group &group : groups)
    {
        if (mode == group.name)
            return RunGroup(group) == 0 ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: TolvexDemoE2E window|polling|storm|resources|ending|open|print-pane|close\n");
    return 2;
}

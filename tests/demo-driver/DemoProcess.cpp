/*
 * Starts the demo with simulator settings passed through environment variables, then drives it
 * from outside by window messages and over a named pipe. The constructor picks names unique to the
 * run, launches the process and polls for its dialog; the other methods rely on that dialog handle
 * and the process handle. Steps that must succeed use REQUIRE, which throws, while the waits are
 * bounded by a deadline and hand back what they last saw for the test to judge. The destructor
 * closes the demo and deletes its journal file, so read the journal while the object lives.
 */
#include "DemoProcess.h"

#include "Harness.h"
#include "SimPipeClient.h"
#include "WindowText.h"
#include "resource.h"

#include <cstdio>
#include <fstream>

namespace {
// How long the demo may take to answer a message, to show a window or text, or to exit. A demo
// that takes longer is hung; under Wine a first start can take several seconds.
constexpr DWORD RESPONSE_BOUND_MS = 10000;
constexpr DWORD START_BOUND_MS = 60000;
constexpr DWORD POLL_INTERVAL_MS = 20;

// Every run gets its own control pipe and journal file, so that runs side by side never meet.
std::string UniqueRunName()
{
    // The process id separates test programs running at once and the counter separates runs inside
    // one: process 1234 gets TolvexDemoE2E-1234-1, then TolvexDemoE2E-1234-2.
    static int runs = 0;
    return "TolvexDemoE2E-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++runs);
}

std::string JournalFilePath(const std::string &runName)
{
    char folder[MAX_PATH] = {};
    // The folder comes back with a trailing backslash, so the name can be appended directly.
    REQUIRE(::GetTempPathA(MAX_PATH, folder) != 0);
    return folder + runName + ".journal";
}

// An entry as the simulator writes it: "call @thread".
JournalledCall ParsedJournalledCall(const std::string &entry)
{
    // Searches from the right, because the call's own text may contain " @" in a quoted argument.
    // The entry "F(1) @2" gives call "F(1)" and thread "2".
    const std::size_t threadMark = entry.rfind(" @");
    return {entry.substr(0, threadMark), entry.substr(threadMark + 2)};
}

std::string WindowClass(HWND window)
{
    char name[64] = {};
    ::GetClassNameA(window, name, sizeof name);
    return name;
}

// Carries the criteria into the EnumWindows callback and the match back out, since the callback
// gets only one LPARAM.
struct WindowSearch
{
    DWORD processId;
    const char *caption;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM context)
{
    auto *search = reinterpret_cast<WindowSearch *>(context);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    char caption[128] = {};
    ::GetWindowTextA(window, caption, sizeof caption);
    // The process id keeps out the dialogs of other demos running at the same time; "#32770" is
    // the system's dialog class. Hidden windows do not count, so a dialog is found only once it is
    // shown.
    if (processId == search->processId && ::IsWindowVisible(window) && WindowClass(window) == "#32770" &&
        std::string(caption) == search->caption) {
        search->found = window;
        // FALSE ends the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

// Searches before looking at the clock, so even a bound of 0 makes one attempt. Returns null when
// the bound passes without a match.
HWND FindDialog(DWORD processId, const char *caption, DWORD boundMs)
{
    const ULONGLONG deadline = ::GetTickCount64() + boundMs;
    for (;;) {
        WindowSearch search{processId, caption, nullptr};
        ::EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr || ::GetTickCount64() >= deadline)
            return search.found;
        ::Sleep(POLL_INTERVAL_MS);
    }
}
} // namespace

// The environment must be set before CreateProcessA, because the child gets its copy at creation.
// The variables belong to this whole process, so each run sets or removes all of them again.
DemoProcess::DemoProcess(const char *notifyMode, const SimSettings &settings)
{
    const std::string runName = UniqueRunName();
    m_pipeName = "\\\\.\\pipe\\" + runName;
    if (settings.journalFile) {
        m_journalPath = JournalFilePath(runName);
        ::DeleteFileA(m_journalPath.c_str()); // the simulator appends
    }
    // The demo inherits this environment; the simulator reads its settings from it at load.
    ::SetEnvironmentVariableA("TOLVEX_SIM_PIPE", m_pipeName.c_str());
    ::SetEnvironmentVariableA("TOLVEX_SIM_NOTIFY", notifyMode);
    ::SetEnvironmentVariableA("TOLVEX_SIM_AUTOPILOT", nullptr);
    // An empty setting is removed, so that it does not reach the next run.
    const auto set = [](const char *name, const std::string &value) {
        ::SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
    };
    set("TOLVEX_SIM_STARTUP", settings.startup);
    set("TOLVEX_SIM_JOURNAL_FILE", m_journalPath);

    const std::string program = DemoProgramPath();
    // Quoted so that a folder name with spaces stays one argument. CreateProcessA takes a writable
    // buffer, hence the non-const string.
    std::string commandLine = "\"" + program + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    const BOOL started = ::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                          nullptr, nullptr, &startup, &m_process);
    REQUIRE(started);
    m_dialog = FindDialog(m_process.dwProcessId, "TolvexDemo", START_BOUND_MS);
    if (m_dialog == nullptr) {
        // No destructor runs for an object whose constructor stops here.
        ::TerminateProcess(m_process.hProcess, 1);
        ::CloseHandle(m_process.hThread);
        ::CloseHandle(m_process.hProcess);
    }
    REQUIRE(m_dialog != nullptr);
}

DemoProcess::~DemoProcess()
{
    // Asks with WM_CLOSE first and terminates only if the demo is still running after the bound.
    // The last wait covers termination too, which completes asynchronously.
    if (::WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) {
        ::PostMessageA(m_dialog, WM_CLOSE, 0, 0);
        if (::WaitForSingleObject(m_process.hProcess, RESPONSE_BOUND_MS) == WAIT_TIMEOUT)
            ::TerminateProcess(m_process.hProcess, 1);
        ::WaitForSingleObject(m_process.hProcess, RESPONSE_BOUND_MS);
    }
    ::CloseHandle(m_process.hThread);
    ::CloseHandle(m_process.hProcess);
    // Comes after the process has ended, when the simulator inside it can no longer write the
    // file.
    if (!m_journalPath.empty())
        ::DeleteFileA(m_journalPath.c_str());
}

HWND DemoProcess::Control(int controlId) const
{
    return ::GetDlgItem(m_dialog, controlId);
}

DWORD DemoProcess::DialogThreadId() const
{
    return ::GetWindowThreadProcessId(m_dialog, nullptr);
}

// The return value tells whether the window answered, and the message's own result arrives
// separately, since 0 is a valid result. The error is printed before REQUIRE, which throws.
LRESULT DemoProcess::Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const
{
    DWORD_PTR result = 0;
    const LRESULT answered =
        ::SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, RESPONSE_BOUND_MS, &result);
    if (answered == 0)
        std::printf("  message 0x%04X not answered (error %lu)\n", message, ::GetLastError());
    REQUIRE(answered != 0);
    return static_cast<LRESULT>(result);
}

std::string DemoProcess::Text(HWND window) const
{
    std::optional<std::string> text = ReadWindowText(window, RESPONSE_BOUND_MS);
    if (!text)
        std::printf("  window text not answered (error %lu)\n", ::GetLastError());
    REQUIRE(text.has_value());
    return *text;
}

std::string DemoProcess::PaneText() const
{
    return Text(Control(IDC_EDIT_OUTPUT));
}

void DemoProcess::SetText(int controlId, const std::string &text) const
{
    // The pointer is valid only in this process; Windows copies the text across for system
    // messages such as WM_SETTEXT.
    Send(Control(controlId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void DemoProcess::Click(int controlId) const
{
    // A click whose handler runs a modal dialog is not answered until that dialog closes, so it
    // would run into the bound; post a message for those.
    Send(Control(controlId), BM_CLICK);
}

bool DemoProcess::IsChecked(int controlId) const
{
    return Send(Control(controlId), BM_GETCHECK) == BST_CHECKED;
}

void DemoProcess::Post(UINT message, WPARAM wParam, LPARAM lParam) const
{
    REQUIRE(::PostMessageA(m_dialog, message, wParam, lParam) != 0);
}

void DemoProcess::PressKey(int controlId, WPARAM virtualKey) const
{
    const UINT scanCode = ::MapVirtualKeyA(static_cast<UINT>(virtualKey), MAPVK_VK_TO_VSC);
    // The low word is the repeat count 1 and the scan code starts at bit 16: Enter, scan code
    // 0x1C, gives 0x001C0001. The release adds bits 30 and 31, for a key that was down and is now
    // going up.
    const LPARAM down = 1 | static_cast<LPARAM>(scanCode << 16);
    const LPARAM up = down | (1L << 30) | (1L << 31);
    REQUIRE(::PostMessageA(Control(controlId), WM_KEYDOWN, virtualKey, down) != 0);
    REQUIRE(::PostMessageA(Control(controlId), WM_KEYUP, virtualKey, up) != 0);
}

// A timeout is not a failure here: the last text is returned so that the caller's check can show
// the difference. A demo that stops answering still aborts the test, through PaneText.
std::string DemoProcess::WaitForPane(const std::string &expected) const
{
    const ULONGLONG deadline = ::GetTickCount64() + RESPONSE_BOUND_MS;
    for (;;) {
        std::string pane = PaneText();
        if (pane == expected || ::GetTickCount64() >= deadline)
            return pane;
        ::Sleep(POLL_INTERVAL_MS);
    }
}

std::string DemoProcess::WaitForPaneWhere(bool (*done)(const std::string &pane)) const
{
    const ULONGLONG deadline = ::GetTickCount64() + RESPONSE_BOUND_MS;
    for (;;) {
        std::string pane = PaneText();
        if (done(pane) || ::GetTickCount64() >= deadline)
            return pane;
        ::Sleep(POLL_INTERVAL_MS);
    }
}

HWND DemoProcess::WaitForWindow(const char *caption) const
{
    return FindDialog(m_process.dwProcessId, caption, RESPONSE_BOUND_MS);
}

bool DemoProcess::WaitUntilGone(HWND window) const
{
    const ULONGLONG deadline = ::GetTickCount64() + RESPONSE_BOUND_MS;
    // A window that is hidden but not yet destroyed counts as gone.
    while (::IsWindow(window) && ::IsWindowVisible(window)) {
        if (::GetTickCount64() >= deadline)
            return false;
        ::Sleep(POLL_INTERVAL_MS);
    }
    return true;
}

bool DemoProcess::WaitForExit() const
{
    return ::WaitForSingleObject(m_process.hProcess, RESPONSE_BOUND_MS) == WAIT_OBJECT_0;
}

DWORD DemoProcess::ExitCode() const
{
    DWORD code = 0;
    ::GetExitCodeProcess(m_process.hProcess, &code);
    // Reads STILL_ACTIVE (259) while the demo runs, so call WaitForExit first.
    return code;
}

std::string DemoProcess::Sim(const std::string &command) const
{
    // Opens a new connection for each command. Failures come back as "ERROR: ..." text and do not
    // stop the test.
    return SimPipeClient(m_pipeName, RESPONSE_BOUND_MS).send(command);
}

std::vector<JournalledCall> DemoProcess::Journal() const
{
    // The reply reads "OK call @thread; call @thread; ...", or just "OK".
    const std::string reply = Sim("journal");
    REQUIRE(reply.rfind("OK", 0) == 0);
    std::vector<JournalledCall> entries;
    // Skips "OK ". For "OK a @1; b @2" the first entry spans 3 to 7 and the next starts at 9; a
    // bare "OK" has length 2, so the loop never runs.
    std::size_t at = 3;
    while (at < reply.size()) {
        std::size_t end = reply.find("; ", at);
        if (end == std::string::npos)
            end = reply.size();
        entries.push_back(ParsedJournalledCall(reply.substr(at, end - at)));
        at = end + 2;
    }
    return entries;
}

std::vector<JournalledCall> DemoProcess::JournalFile() const
{
    // One entry a line, each ending with LF.
    REQUIRE(!m_journalPath.empty());
    std::ifstream file(m_journalPath, std::ios::binary);
    REQUIRE(file.is_open());
    std::vector<JournalledCall> entries;
    for (std::string line; std::getline(file, line);)
        entries.push_back(ParsedJournalledCall(line));
    return entries;
}

std::string DemoProgramPath()
{
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string self(path);
    // Keeps the separator. Without one, find_last_of gives npos, adding 1 wraps to 0, and the bare
    // file name remains.
    return self.substr(0, self.find_last_of("\\/") + 1) + "TolvexDemo.exe";
}

std::vector<std::string> CallsOf(const std::vector<JournalledCall> &journal)
{
    std::vector<std::string> calls;
    for (const JournalledCall &entry : journal)
        calls.push_back(entry.call);
    return calls;
}

// One run of the real TolvexDemo.exe, driven from this process only through window messages and
// the simulated reader's control pipe.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// One reader call the simulator journalled: its text ("TolvexSendCommand(\"version\",7,260)")
// and the number naming the thread it was made on.
struct JournalledCall
{
    std::string call;
    std::string thread;
};

// What the simulator inside the demo starts with, besides its notify mode.
struct SimSettings
{
    // Simulator commands, ";" between them, carried out before the demo's first reader call.
    std::string startup;
    // Whether the simulator also appends its journal to a file of the run's own, which tells
    // every reader call of the run even after the demo exited.
    bool journalFile = false;
};

class DemoProcess
{
public:
    // Starts TolvexDemo.exe from this program's folder with the simulator's notifications on
    // the caller ("caller") or on its own thread ("thread"), on a control pipe of its own, and
    // waits until its dialog is up.
    explicit DemoProcess(const char *notifyMode, const SimSettings &settings = {});
    DemoProcess(const DemoProcess &) = delete;
    DemoProcess &operator=(const DemoProcess &) = delete;
    // Ends the demo if a test left it running.
    ~DemoProcess();

    HWND Dialog() const { return m_dialog; }
    HWND Control(int controlId) const;
    DWORD DialogThreadId() const;

    // Window messages. Each SendMessage must be answered within a bound, or the test stops:
    // a demo that does not answer is hung.
    LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    std::string Text(HWND window) const;                        // WM_GETTEXTLENGTH, WM_GETTEXT
    std::string PaneText() const;                               // the output pane
    void SetText(int controlId, const std::string &text) const; // WM_SETTEXT
    void Click(int controlId) const;     // BM_CLICK; returns once the click was handled
    bool IsChecked(int controlId) const; // BM_GETCHECK
    void Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const; // to the dialog
    // WM_KEYDOWN then WM_KEYUP posted to a control, as the keyboard would deliver them.
    void PressKey(int controlId, WPARAM virtualKey) const;

    // Polls the pane until it reads `expected` or a bound passes; returns what it last read.
    std::string WaitForPane(const std::string &expected) const;
    // Polls the pane until `done` says yes or a bound passes; returns what it last read.
    std::string WaitForPaneWhere(bool (*done)(const std::string &pane)) const;
    // A top-level window of the demo with this caption, waiting up to a bound; null if none.
    HWND WaitForWindow(const char *caption) const;
    // Waits for the window to go, up to a bound.
    bool WaitUntilGone(HWND window) const;
    // Waits for the demo to exit, up to a bound; then ExitCode() is its exit code.
    bool WaitForExit() const;
    DWORD ExitCode() const;

    // A command to the simulator inside the demo; returns its reply line.
    std::string Sim(const std::string &command) const;
    // The simulator's journal since it was last cleared.
    std::vector<JournalledCall> Journal() const;
    // The run's journal file: every reader call since the demo started, also after it exited.
    std::vector<JournalledCall> JournalFile() const;

private:
    PROCESS_INFORMATION m_process{};
    std::string m_pipeName;
    std::string m_journalPath; // empty without a journal file
    HWND m_dialog = nullptr;
};

// TolvexDemo.exe, beside this program.
std::string DemoProgramPath();

// The calls of a journal, without their threads.
std::vector<std::string> CallsOf(const std::vector<JournalledCall> &journal);

// TolvexDemo through a till's day in brief, for the record-and-replay test: the autopilot swipes
// twice, the reader is unplugged and plugged in again, a fault is injected and a command sent from
// the dialog; then the demo is closed and its pane printed. Built twice: beside the recording
// proxy (a recording run, which drives the simulated reader behind the proxy through its control
// pipe) and beside the simulated reader (a replaying run, which only waits for the same pane).
// Usage: TolvexDemoTill events|polling
#include "DemoProcess.h"
#include "Harness.h"
#include "resource.h"

#include <cstdio>
#include <string>

namespace {

size_t Count(const std::string &text, const std::string &what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

bool Opened(const std::string &pane)
{
    return Count(pane, "Device Open Successfully") >= 1;
}

bool TwoSwipes(const std::string &pane)
{
    return Count(pane, "Card Data State=READY\r\n") >= 2;
}

bool Unplugged(const std::string &pane)
{
    return TwoSwipes(pane) &&
           (Count(pane, "Device State=DISCONNECTED\r\n") + Count(pane, "NOT CONNECTED")) >= 1;
}

bool PluggedInAgain(const std::string &pane)
{
    return Unplugged(pane) && Count(pane, "Device State=CONNECTED\r\n") >= 2;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "events" && mode != "polling") {
        std::fprintf(stderr, "usage: TolvexDemoTill events|polling\n");
        return 2;
    }
    const bool recording = ::GetEnvironmentVariableA("TOLVEX_RECORD_TARGET", nullptr, 0) > 0;
    try {
        SimSettings settings;
        // The autopilot swipes from the start, so that a swipe may be notified from the library's
        // thread while the dialog's open is still under way: the replay keeps it where it came.
        // Polling reports a swipe only when a tick saw the state not ready before it: there the
        // autopilot swipes more slowly than the one-second tick.
        settings.startup = !recording ? "" : mode == "polling" ? "autopilot 2500" : "autopilot 300";
        DemoProcess demo("caller", settings);
        if (mode == "polling")
            demo.Click(IDC_CHECK_USE_EVENTS);
        REQUIRE(Opened(demo.WaitForPaneWhere(Opened)));
        REQUIRE(TwoSwipes(demo.WaitForPaneWhere(TwoSwipes)));
        if (recording) {
            demo.Sim("autopilot off");
            demo.Sim("disconnect");
        }
        REQUIRE(Unplugged(demo.WaitForPaneWhere(Unplugged)));
        if (recording)
            demo.Sim("connect");
        REQUIRE(PluggedInAgain(demo.WaitForPaneWhere(PluggedInAgain)));
        // The dialog shows a reply in the command box, and leaves the box as it was when the
        // command failed.
        if (recording)
            demo.Sim("fault TolvexSendCommand fail 7");
        demo.SetText(IDC_EDIT_COMMAND, "version");
        demo.Click(IDC_BUTTON_SEND);
        const std::string afterFault = demo.Text(demo.Control(IDC_EDIT_COMMAND));
        if (recording)
            demo.Sim("faults-off");
        demo.SetText(IDC_EDIT_COMMAND, "version");
        demo.Click(IDC_BUTTON_SEND);
        const std::string reply = demo.Text(demo.Control(IDC_EDIT_COMMAND));
        const std::string pane = demo.PaneText();
        demo.Post(WM_CLOSE);
        REQUIRE(demo.WaitForExit());
        std::printf("command box after a fault: %s\ncommand box: %s\npane:\n%s\n",
                    Visible(afterFault).c_str(), Visible(reply).c_str(), Visible(pane).c_str());
    } catch (const TestAborted &) {
        return 1;
    }
    return CheckFailures() == 0 ? 0 : 1;
}

// TolvexDemoPane: reads a running TolvexDemo's output pane for scripts/run-demo.sh, and closes
// the demo afterwards. Usage: TolvexDemoPane print|close
//   print  writes the pane's text to stdout, as it is, then CR LF; exits 1 without a demo window
//          or when the demo does not answer
//   close  sends the demo WM_CLOSE and waits for its window to go; exits 1 if it stays
#include "WindowText.h"
#include "resource.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <optional>
#include <string>

namespace {
// How long the demo may take to answer or to close.
constexpr DWORD RESPONSE_BOUND_MS = 10000;
constexpr DWORD POLL_INTERVAL_MS = 50;

HWND FindRunningDemo()
{
    return ::FindWindowA("#32770", "TolvexDemo");
}

int PrintPane()
{
    const HWND dialog = FindRunningDemo();
    if (dialog == nullptr) {
        std::fprintf(stderr, "no TolvexDemo window\n");
        return 1;
    }
    const std::optional<std::string> text =
        ReadWindowText(::GetDlgItem(dialog, IDC_EDIT_OUTPUT), RESPONSE_BOUND_MS);
    if (!text) {
        std::fprintf(stderr, "TolvexDemo did not answer\n");
        return 1;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    std::fwrite(text->data(), 1, text->size(), stdout);
    std::fputs("\r\n", stdout);
    return 0;
}

int CloseDemo()
{
    const HWND dialog = FindRunningDemo();
    if (dialog == nullptr)
        return 1;
    ::PostMessageA(dialog, WM_CLOSE, 0, 0);
    for (DWORD waited = 0; ::IsWindow(dialog) && waited < RESPONSE_BOUND_MS; waited += POLL_INTERVAL_MS)
        ::Sleep(POLL_INTERVAL_MS);
    return ::IsWindow(dialog) ? 1 : 0;
}
} // namespace

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "print") == 0)
        return PrintPane();
    if (std::strcmp(mode, "close") == 0)
        return CloseDemo();
    std::fprintf(stderr, "usage: TolvexDemoPane print|close\n");
    return 2;
}

#include "CrashHandlers.h"

#include "Recorder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <string.h>
#endif

namespace tolvexrec {
namespace {

#ifdef _WIN32
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS *exception)
{
    if (Recorder *recorder = Recorder::Existing()) {
        char what[96] = "the process crashed with an unhandled exception 0x";
        const DWORD code =
            exception && exception->ExceptionRecord ? exception->ExceptionRecord->ExceptionCode : 0;
        size_t at = strlen(what);
        for (int shift = 28; shift >= 0; shift -= 4)
            what[at++] = "0123456789ABCDEF"[(code >> shift) & 0xF];
        what[at] = '\0';
        recorder->WriteAtCrash(what);
    }
    return g_previousFilter ? g_previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}
#else
struct CrashSignal
{
    int number;
    const char *what;
};
constexpr CrashSignal kCrashSignals[] = {
    {SIGSEGV, "the process crashed with SIGSEGV"}, {SIGBUS, "the process crashed with SIGBUS"},
    {SIGABRT, "the process crashed with SIGABRT"}, {SIGFPE, "the process crashed with SIGFPE"},
    {SIGILL, "the process crashed with SIGILL"},
};

void OnCrashSignal(int number)
{
    for (const CrashSignal &crash : kCrashSignals)
        if (crash.number == number)
            if (Recorder *recorder = Recorder::Existing())
                recorder->WriteAtCrash(crash.what);
    // The crash goes on as without the proxy: the signal again, with its default action.
    signal(number, SIG_DFL);
    raise(number);
}
#endif

} // namespace

void InstallCrashHandlers()
{
#ifdef _WIN32
    g_previousFilter = SetUnhandledExceptionFilter(OnUnhandledException);
#else
    for (const CrashSignal &crash : kCrashSignals) {
        struct sigaction current = {};
        if (sigaction(crash.number, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
            current.sa_handler != SIG_DFL)
            continue;
        struct sigaction handler = {};
        handler.sa_handler = OnCrashSignal;
        sigemptyset(&handler.sa_mask);
        // Once: a second crash while the first is being written ends the process at once.
        handler.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(crash.number, &handler, nullptr);
    }
#endif
}

} // namespace tolvexrec

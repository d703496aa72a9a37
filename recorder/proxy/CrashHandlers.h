// When the process crashes (in the reader library, most likely), the session's last events and
// the calls under way reach the file before the crash goes on as it would have without the proxy.
#pragma once

namespace tolvexrec {

// Once, at the recorder's making. On Linux for SIGSEGV, SIGBUS, SIGABRT, SIGFPE and SIGILL, each
// only where the program left the signal's default action (a runtime such as a JVM that handles
// these signals itself keeps its own handling); on Windows for an exception nobody handles.
void InstallCrashHandlers();

} // namespace tolvexrec

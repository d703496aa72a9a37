// A Windows program that holds the control pipe's name before the library starts: the library
// must refuse to serve a name someone else holds, and say so on stderr.
#include "TolvexSim.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main()
{
    const char *name = std::getenv("TOLVEX_SIM_PIPE");
    if (!name)
        return 2;
    const HANDLE held =
        CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 512, 512, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return 2;
    // The library starts serving with its first call and reports from a thread of its own.
    TolvexSimReset();
    Sleep(1000);
    std::printf("the name was held\n");
    CloseHandle(held);
    return 0;
}

// A function that a test or benchmark finds by name in a library it loaded itself (the simulated
// reader, the recording proxy). A missing export ends the process: nothing measured without it
// would mean anything.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tolvextest {

template <typename Function> Function LibraryExport(void *library, const char *name)
{
    void *address = dlsym(library, name);
    if (!address) {
        std::fprintf(stderr, "%s not found\n", name);
        std::abort();
    }
    Function function = nullptr;
    std::memcpy(&function, &address, sizeof function);
    return function;
}

} // namespace tolvextest

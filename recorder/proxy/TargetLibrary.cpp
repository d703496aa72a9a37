#include "TargetLibrary.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>

namespace tolvexrec {
namespace {

#ifdef _WIN32
using Module = HMODULE;

Module Open(const std::string &path, std::string &problem)
{
    const Module module = LoadLibraryA(path.c_str());
    if (!module)
        problem = "Windows error " + std::to_string(GetLastError());
    return module;
}

void *Find(Module module, const char *name)
{
    const FARPROC procedure = GetProcAddress(module, name);
    void *address = nullptr;
    static_assert(sizeof procedure == sizeof address, "a function pointer is as wide as a data pointer");
    std::memcpy(&address, &procedure, sizeof address);
    return address;
}

void Close(Module module)
{
    FreeLibrary(module);
}

std::string FileOf(Module module, void *)
{
    char path[MAX_PATH * 2] = {};
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    return std::string(path, length);
}
#else
using Module = void *;

Module Open(const std::string &path, std::string &problem)
{
    // RTLD_NOW makes unresolved symbols fail here rather than in a later call; RTLD_LOCAL keeps
    // the library's names, which the proxy has too, out of the lookup of libraries loaded
    // afterwards.
    const Module module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *why = dlerror();
        problem = why ? why : "unknown error";
    }
    return module;
}

void *Find(Module module, const char *name)
{
    return dlsym(module, name);
}

void Close(Module module)
{
    dlclose(module);
}

std::string FileOf(Module, void *function)
{
    Dl_info info = {};
    return dladdr(function, &info) && info.dli_fname ? info.dli_fname : "";
}
#endif

// Stores the address of `name` in `function`, or adds the name to `missing` and leaves the pointer
// null. Two failures give "TolvexOpenDevice, TolvexCloseDevice".
template <typename Function>
bool Resolve(Module module, const char *name, Function &function, std::string &missing)
{
    void *address = Find(module, name);
    if (!address) {
        missing += missing.empty() ? name : std::string(", ") + name;
        return false;
    }
    static_assert(sizeof address == sizeof function, "a function pointer is as wide as a data pointer");
    // Copies the bytes because standard C++ does not guarantee a cast between data and function
    // pointers.
    std::memcpy(&function, &address, sizeof function);
    return true;
}

} // namespace

bool LoadTargetLibrary(const std::string &path, TargetFunctions &functions, std::string &loadedFile,
                       std::string &problem)
{
    if (path.empty()) {
        problem = "TOLVEX_RECORD_TARGET is not set: the proxy needs the path of the reader library to record";
        return false;
    }
    std::string why;
    const Module module = Open(path, why);
    if (!module) {
        problem = "cannot load the reader library \"" + path + "\": " + why;
        return false;
    }
    TargetFunctions found;
    std::string missing;
    bool complete = true;
#define TOLVEX_RESOLVE(name, carries, argumentBytes, parameters, arguments)                                  \
    complete &= Resolve(module, "Tolvex" #name, found.Tolvex##name, missing);
    TOLVEX_READER_FUNCTIONS(TOLVEX_RESOLVE)
#undef TOLVEX_RESOLVE
    if (!complete) {
        Close(module);
        problem = "the library \"" + path + "\" is not a reader library: it lacks " + missing;
        return false;
    }
    functions = found;
    // Any of its functions tells which file the system loaded.
    loadedFile = FileOf(module, Find(module, tolvex::kReaderFunctionNames.front().data()));
    return true;
}

} // namespace tolvexrec

/*
 * Wraps the system's loader, with one set of functions for Windows and one for POSIX. The
 * constructor loads the file and keeps the reason if that fails, FindAddress looks up an export,
 * and the destructor lets go of a library that was loaded.
 */
#include "LoadedLibrary.h"

#ifdef _WIN32
#include <windows.h>

LoadedLibrary::LoadedLibrary(const char *file) : m_handle(LoadLibraryA(file))
{
    if (m_handle == nullptr)
        m_error = "error " + std::to_string(GetLastError());
}

LoadedLibrary::~LoadedLibrary()
{
    if (m_handle != nullptr)
        FreeLibrary(static_cast<HMODULE>(m_handle));
}

LoadedLibrary::AnyFunction LoadedLibrary::FindAddress(const char *name) const
{
    return reinterpret_cast<AnyFunction>(GetProcAddress(static_cast<HMODULE>(m_handle), name));
}

#else
#include <dlfcn.h>

LoadedLibrary::LoadedLibrary(const char *file) : m_handle(dlopen(file, RTLD_NOW | RTLD_LOCAL))
{
    // Read at once, because a later loader call can replace the message.
    if (m_handle == nullptr)
        m_error = dlerror();
}

LoadedLibrary::~LoadedLibrary()
{
    if (m_handle != nullptr)
        dlclose(m_handle);
}

LoadedLibrary::AnyFunction LoadedLibrary::FindAddress(const char *name) const
{
    return reinterpret_cast<AnyFunction>(dlsym(m_handle, name));
}
#endif

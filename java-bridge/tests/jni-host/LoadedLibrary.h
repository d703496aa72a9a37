// A shared library loaded by file name for as long as this object lives, and its exports found
// by name, as a JVM finds native methods: LoadLibrary/GetProcAddress or dlopen/dlsym.
#pragma once

#include <string>

class LoadedLibrary
{
public:
    explicit LoadedLibrary(const char *file);
    LoadedLibrary(const LoadedLibrary &) = delete;
    LoadedLibrary &operator=(const LoadedLibrary &) = delete;
    ~LoadedLibrary();

    bool Loaded() const { return m_handle != nullptr; }
    // Why loading failed, in the system's words.
    const std::string &Error() const { return m_error; }
    // The export of that name as a function of the given pointer type; null when there is none.
    template <typename FunctionPointer> FunctionPointer Find(const char *name) const
    {
        return reinterpret_cast<FunctionPointer>(FindAddress(name));
    }

private:
    using AnyFunction = void (*)();
    AnyFunction FindAddress(const char *name) const;

    void *m_handle;
    std::string m_error;
};

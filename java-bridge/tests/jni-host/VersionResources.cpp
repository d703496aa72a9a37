#include "VersionResources.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int Failed(const char *what, const std::string &actual)
{
    std::printf("FAIL version resources: %s, found \"%s\"\n", what, actual.c_str());
    return 1;
}

std::string StringValue(std::vector<char> &block, const char *name)
{
    const std::string path = std::string("\\StringFileInfo\\040904b0\\") + name;
    char *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void **>(&value), &length) ||
        length == 0)
        return "(none)";
    return std::string(value);
}

int CheckVersionBlock(const char *file)
{
    const DWORD size = GetFileVersionInfoSizeA(file, nullptr);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoA(file, 0, size, block.data()))
        return Failed("no version block", "");

    int failures = 0;
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&fixed), &length))
        return Failed("no fixed version information", "");
    const auto version = [](DWORD high, DWORD low) {
        return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
               std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
    };
    const std::string fileVersion = version(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    const std::string productVersion = version(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    if (fileVersion != "1.0.0.2")
        failures += Failed("file version is not 1.0.0.2", fileVersion);
    if (productVersion != "1.0.0.2")
        failures += Failed("product version is not 1.0.0.2", productVersion);

    const struct
    {
        const char *name;
        const char *expected;
    } strings[] = {
        {"FileVersion", "1.0.0.2"},
        {"ProductVersion", "1.0.0.2"},
        {"InternalName", "TolvexJ"},
        {"OriginalFilename", "TolvexJ.dll"},
    };
    for (const auto &string : strings) {
        const std::string value = StringValue(block, string.name);
        if (value != string.expected)
            failures += Failed((std::string(string.name) + " is not " + string.expected).c_str(), value);
    }
    return failures;
}

int CheckManifest(const char *file)
{
    const HMODULE module = LoadLibraryExA(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const HRSRC resource = module ? FindResourceA(module, MAKEINTRESOURCEA(2), RT_MANIFEST) : nullptr;
    const HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const char *bytes = loaded ? static_cast<const char *>(LockResource(loaded)) : nullptr;
    const std::string manifest = bytes ? std::string(bytes, SizeofResource(module, resource)) : "";
    if (module)
        FreeLibrary(module);
    if (manifest.find("<requestedExecutionLevel level=\"asInvoker\"") == std::string::npos)
        return Failed("manifest 2 does not ask for the invoker's rights", manifest);
    return 0;
}

} // namespace

int CheckTolvexJResources(const char *file)
{
    const int failures = CheckVersionBlock(file) + CheckManifest(file);
    std::printf("%s version block and manifest\n", failures == 0 ? "ok  " : "FAIL");
    return failures;
}

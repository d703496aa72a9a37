/*
 * Reads the version block and the manifest out of a module file and compares them with the
 * expected values. CheckTolvexJResources runs both checks and prints one result line for the two.
 * Version strings are looked up in a block read once into memory, while the manifest is taken from
 * the module mapped as data.
 */
#include "VersionResources.h"

#include "Check.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string StringValue(std::vector<char> &block, const char *name)
{
    // The eight hex digits select the string table by language and code page, so a string stored
    // under another table comes back as "(none)".
    const std::string path = std::string("\\StringFileInfo\\040904b0\\") + name;
    char *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void **>(&value), &length) ||
        length == 0)
        return "(none)";
    // The value points into the block, so it is copied out.
    return std::string(value);
}

void CheckVersionBlock(const char *file)
{
    const CheckCase versionBlock("version block");
    const DWORD size = GetFileVersionInfoSizeA(file, nullptr);
    // The size is 0 when there is no version information, which the next line counts as a failure.
    std::vector<char> block(size);
    const bool hasVersionBlock = size != 0 && GetFileVersionInfoA(file, 0, size, block.data());
    if (!CHECK(hasVersionBlock))
        return;

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    const bool hasFixedInformation =
        VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&fixed), &length);
    if (!CHECK(hasFixedInformation))
        return;
    // Each DWORD packs two 16-bit parts: 0x00010000 and 0x00000002 give 1.0.0.2.
    const auto version = [](DWORD high, DWORD low) {
        return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
               std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
    };
    const std::string fileVersion = version(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    const std::string productVersion = version(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    CHECK_TEXT("1.0.0.2", fileVersion);
    CHECK_TEXT("1.0.0.2", productVersion);

    // These texts are stored apart from the numbers above and can differ from them, so both are
    // checked.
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
        const CheckCase named(string.name);
        CHECK_TEXT(string.expected, StringValue(block, string.name));
    }
}

void CheckManifest(const char *file)
{
    const CheckCase manifestCase("manifest 2");
    // Mapped as data, the module's DllMain does not run and its imports are not resolved. Resource
    // id 2 is where a DLL keeps its manifest.
    const HMODULE module = LoadLibraryExA(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const HRSRC resource = module ? FindResourceA(module, MAKEINTRESOURCEA(2), RT_MANIFEST) : nullptr;
    const HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const char *bytes = loaded ? static_cast<const char *>(LockResource(loaded)) : nullptr;
    // The resource has no terminator, so its size sets the length, and it must be copied before
    // the module is freed.
    const std::string manifest = bytes ? std::string(bytes, SizeofResource(module, resource)) : "";
    if (module)
        FreeLibrary(module);
    // The module asks for no more than the rights of whoever loads it.
    const std::string asInvoker = "<requestedExecutionLevel level=\"asInvoker\"";
    const std::size_t requestAt = manifest.find("<requestedExecutionLevel");
    // Cut to the expected length, so a failure shows the level that was found; without the
    // element, the whole manifest is shown.
    const std::string requestedLevel =
        requestAt == std::string::npos ? manifest : manifest.substr(requestAt, asInvoker.size());
    CHECK_TEXT(asInvoker, requestedLevel);
}

} // namespace

void CheckTolvexJResources(const char *file)
{
    const int failedBefore = CheckFailures();
    CheckVersionBlock(file);
    CheckManifest(file);
    std::printf("%s version block and manifest\n", CheckFailures() == failedBefore ? "ok  " : "FAIL");
}

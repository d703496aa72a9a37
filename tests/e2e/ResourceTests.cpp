// End-to-end tests, group "resources": what TolvexDemo.exe carries, read without running it.

#include "E2eSupport.h"

namespace {
// The program's resources, loaded as data.
struct DemoResources
{
    // Mapped as data, so none of the program's code runs.
    DemoResources() : module(::LoadLibraryExA(DemoProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE))
    {}
    ~DemoResources() { ::FreeLibrary(module); }
    // Each object frees its module once; a copy would free it a second time.
    DemoResources(const DemoResources &) = delete;
    DemoResources &operator=(const DemoResources &) = delete;

    // Returns a copy of the bytes, so the result stays valid after the module is unloaded. That
    // lets callers read from a temporary DemoResources. A resource that is not found ends the
    // whole run through REQUIRE.
    std::string Bytes(const char *name, const char *type) const
    {
        const HRSRC found = ::FindResourceA(module, name, type);
        REQUIRE(found != nullptr);
        const auto *data = static_cast<const char *>(::LockResource(::LoadResource(module, found)));
        return std::string(data, ::SizeofResource(module, found));
    }

    HMODULE module;
};

void test_version_block()
{
    const std::string program = DemoProgramPath();
    DWORD ignored = 0;
    std::vector<char> block(::GetFileVersionInfoSizeA(program.c_str(), &ignored));
    REQUIRE(!block.empty() &&
            ::GetFileVersionInfoA(program.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));

    // VerQueryValueA hands out pointers into `block`, so `block` must outlive them.
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT size = 0;
    REQUIRE(::VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&fixed), &size));
    // Each number packs two parts, the higher in the upper word: 0x00010000 is 1.0 and 0x00000001
    // is 0.1, together 1.0.0.1.
    CHECK_NUMBER(0x00010000, fixed->dwFileVersionMS);
    CHECK_NUMBER(0x00000001, fixed->dwFileVersionLS);
    CHECK_NUMBER(0x00010000, fixed->dwProductVersionMS);
    CHECK_NUMBER(0x00000001, fixed->dwProductVersionLS);

    WORD *translation = nullptr;
    REQUIRE(::VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                             reinterpret_cast<void **>(&translation), &size));
    // Four bytes are one pair of WORDs, language and code page, so exactly one translation is
    // listed.
    REQUIRE(size == 4);
    CHECK_NUMBER(0x0409, translation[0]);
    CHECK_NUMBER(1200, translation[1]);

    const char *const strings[][2] = {
        {"FileDescription", "TolvexDemo MFC Application"},
        {"FileVersion", "1, 0, 0, 1"},
        {"InternalName", "TolvexDemo"},
        {"OriginalFilename", "TolvexDemo.EXE"},
        {"ProductName", "TolvexDemo Application"},
        {"ProductVersion", "1, 0, 0, 1"},
    };
    for (const auto &entry : strings) {
        char *value = nullptr;
        // The key is the translation pair in hexadecimal: 0409, then 04b0, which is 1200.
        const std::string query = std::string("\\StringFileInfo\\040904b0\\") + entry[0];
        const bool found =
            ::VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void **>(&value), &size);
        // A missing string is compared as "(none)", so it fails its own check and the remaining
        // strings are still looked at.
        CHECK_TEXT(entry[1], found ? std::string(value) : "(none)");
    }
}

void test_manifest_runs_as_invoker_and_dpi_aware()
{
    // Type 24 is RT_MANIFEST, and 1 is the id under which a program carries its own manifest.
    const std::string manifest = DemoResources().Bytes(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    CHECK(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>") !=
          std::string::npos);
    // Only the end of the element is matched, so its prefix and attributes may vary.
    CHECK(manifest.find(">true</dpiAware>") != std::string::npos);
}

void test_icon_has_32_and_16_pixel_images_of_16_colours()
{
    // The icon group: a header of three WORDs, then one 14-byte entry per image.
    const std::string group = DemoResources().Bytes(MAKEINTRESOURCEA(IDR_MAINFRAME), MAKEINTRESOURCEA(14));
    // Exactly two images: 6 + 28 = 34 bytes.
    REQUIRE(group.size() == 6 + 2 * 14);
    std::string images;
    for (std::size_t entry = 6; entry < group.size(); entry += 14) {
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(group[entry + at]); };
        // Bytes 0 to 2 of an entry are width, height and colour count. Byte 6 is the low byte of
        // the bit depth's WORD, which is enough for a depth of 4.
        images += std::to_string(byte(0)) + "x" + std::to_string(byte(1)) + ", " + std::to_string(byte(2)) +
                  " colours, " + std::to_string(byte(6)) + " bits\n";
    }
    CHECK_TEXT("32x32, 16 colours, 4 bits\n16x16, 16 colours, 4 bits\n", images);
}

void test_about_item_text()
{
    // Starts out empty, so a string that cannot be loaded fails the comparison.
    char text[64] = {};
    ::LoadStringA(DemoResources().module, IDS_ABOUTBOX, text, sizeof text);
    CHECK_TEXT("&About TolvexDemo...", text);
}

// The main dialog's template is an extended one whose font entry reads 8 point "MS Sans Serif",
// weight 0, not italic, default character set; the About box's is a plain one.
void test_dialog_templates()
{
    const DemoResources resources;
    const std::string about = resources.Bytes(MAKEINTRESOURCEA(IDD_ABOUTBOX), MAKEINTRESOURCEA(5));
    REQUIRE(about.size() > 4);
    // An extended template begins with the words 1 and 0xFFFF. The length is given explicitly
    // because the second byte is zero and would end a C string.
    CHECK(about.compare(0, 4, "\x01\x00\xFF\xFF", 4) != 0);

    const std::string main = resources.Bytes(MAKEINTRESOURCEA(IDD_TOLVEXDEMO_DIALOG), MAKEINTRESOURCEA(5));
    REQUIRE(main.size() > 26);
    CHECK(main.compare(0, 4, "\x01\x00\xFF\xFF", 4) == 0);
    // After the 26-byte header: menu, class and caption, each a UTF-16 string, then the font.
    std::size_t at = 26;
    // Moves `at` past a string and its two-byte terminator, stopping at the end of the data if
    // there is none.
    const auto skipWideString = [&] {
        while (at + 1 < main.size() && (main[at] != 0 || main[at + 1] != 0))
            at += 2;
        at += 2;
    };
    // A zero word stands for no menu, and below for the default class. Stepping on by two bytes is
    // right only for that case, since a name or an ordinal takes more.
    CHECK_NUMBER(0, main[at] | main[at + 1]); // no menu
    at += 2;
    CHECK_NUMBER(0, main[at] | main[at + 1]); // the dialog class
    at += 2;
    skipWideString(); // the caption
    // The font entry is a WORD each for size and weight, a byte each for italic and character set,
    // then the face name at offset 6.
    REQUIRE(at + 6 < main.size());
    // Low byte first: the bytes 08 00 read as 8.
    const auto word = [&](std::size_t offset) {
        return static_cast<unsigned char>(main[offset]) | static_cast<unsigned char>(main[offset + 1]) << 8;
    };
    CHECK_NUMBER(8, word(at));
    CHECK_NUMBER(0, word(at + 2));
    CHECK_NUMBER(0, main[at + 4]);
    CHECK_NUMBER(DEFAULT_CHARSET, main[at + 5]);
    std::string face;
    // Reads up to the zero word or the end of the data, keeping the low byte of each character,
    // which is enough for an ASCII name.
    for (std::size_t i = at + 6; i + 1 < main.size() && word(i) != 0; i += 2)
        face += static_cast<char>(word(i));
    CHECK_TEXT("MS Sans Serif", face);
}
} // namespace

// None of these tests uses `demo`, so the group needs no running program.
std::vector<TestCase> ResourceTests()
{
    return {
        TEST(test_version_block),
        TEST(test_manifest_runs_as_invoker_and_dpi_aware),
        TEST(test_icon_has_32_and_16_pixel_images_of_16_colours),
        TEST(test_about_item_text),
        TEST(test_dialog_templates),
    };
}

/*
 * Holds the demo run that a group's tests share and the checks built on it. Simulator commands and
 * control texts go through `demo`, so it must point to a live run before SimOk or a text
 * comparison in CheckControls is reached. Layout checks recover the dialog's scale from its client
 * area, then convert each expected position with it. Failures are recorded by the harness under
 * the line passed in or, inside the layout checks, under a line here.
 */
#include "E2eSupport.h"

#include <cstdlib>
#include <cstring>

std::unique_ptr<DemoProcess> demo;

void SimOk(const std::string &command, int line)
{
    CheckText("OK", demo->Sim(command), command.c_str(), line);
}

std::string Lines(const std::vector<std::string> &lines)
{
    std::string joined;
    for (const std::string &line : lines)
        joined += line + "\n";
    return joined;
}

// Counts matches that do not overlap: "aa" is found once in "aaa". `piece` must not be empty,
// because the search moves on by its length.
std::size_t Occurrences(const std::string &text, const std::string &piece)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

namespace {
// The base units that map the dialog's client area, `width` x `height` dialog units, to its
// pixels; zero when none does.
SIZE BaseUnits(HWND dialog, int width, int height)
{
    RECT client;
    ::GetClientRect(dialog, &client);
    SIZE units{0, 0};
    // Tries each base and keeps the last that fits. MulDiv rounds to nearest: 235 units at base 6
    // give 352.5, so a client width of 353 pixels yields 6.
    for (int base = 1; base < 64; ++base) {
        if (::MulDiv(width, base, 4) == client.right)
            units.cx = base;
        if (::MulDiv(height, base, 8) == client.bottom)
            units.cy = base;
    }
    return units;
}

POINT Centre(const RECT &rect)
{
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}
} // namespace

void CheckControls(HWND dialog, int dialogWidth, int dialogHeight,
                   const std::vector<ExpectedControl> &expected)
{
    const SIZE units = BaseUnits(dialog, dialogWidth, dialogHeight);
    // Every position below is scaled by these units, so without them the comparison would mean
    // nothing.
    REQUIRE(units.cx != 0 && units.cy != 0);
    std::vector<HWND> children; // in Z order, which is the tab order
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    CHECK_NUMBER(static_cast<long long>(expected.size()), static_cast<long long>(children.size()));
    // A wrong number of children has already been recorded as a failure; the pairs that exist are
    // still compared.
    for (std::size_t i = 0; i < expected.size() && i < children.size(); ++i) {
        const ExpectedControl &want = expected[i];
        const HWND child = children[i];
        // A plain template keeps ids in 16 bits, so an id of -1 comes back as 65535; the cast
        // makes it -1 again.
        CHECK_NUMBER(want.id, static_cast<short>(::GetDlgCtrlID(child)));
        char className[32] = {};
        ::GetClassNameA(child, className, sizeof className);
        CHECK(_stricmp(want.className, className) == 0);
        if (want.text != nullptr)
            CHECK_TEXT(want.text, demo->Text(child));
        const DWORD style = static_cast<DWORD>(::GetWindowLongA(child, GWL_STYLE));
        const DWORD exStyle = static_cast<DWORD>(::GetWindowLongA(child, GWL_EXSTYLE));
        CHECK_NUMBER(want.styleRequired, style & want.styleRequired);
        CHECK_NUMBER(0, style & want.styleForbidden);
        CHECK_NUMBER(want.type, style & want.typeMask);
        CHECK_NUMBER(want.bordered, (style & WS_BORDER) != 0 || (exStyle & WS_EX_CLIENTEDGE) != 0);

        // The window rectangle comes in screen coordinates; mapping its two corners makes it
        // relative to the client area, as template positions are.
        RECT rect;
        ::GetWindowRect(child, &rect);
        ::MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT *>(&rect), 2);
        // With base units 6 and 13, x 178 becomes 267 pixels and y 7 becomes 11.
        CHECK_NUMBER(::MulDiv(want.x, units.cx, 4), rect.left);
        CHECK_NUMBER(::MulDiv(want.y, units.cy, 8), rect.top);
        if (want.sizeFromTemplate) {
            CHECK_NUMBER(::MulDiv(want.width, units.cx, 4), rect.right - rect.left);
            CHECK_NUMBER(::MulDiv(want.height, units.cy, 8), rect.bottom - rect.top);
        }
    }
}

void CheckCentredOver(HWND window, const RECT &area)
{
    RECT rect;
    ::GetWindowRect(window, &rect);
    const POINT centre = Centre(rect);
    const POINT areaCentre = Centre(area);
    CHECK(std::abs(centre.x - areaCentre.x) <= 1);
    CHECK(std::abs(centre.y - areaCentre.y) <= 1);
}

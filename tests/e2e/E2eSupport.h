// What the end-to-end tests share: the demo run of the current group, the dialog's identifiers,
// and checks of the pane, the simulator and a dialog's layout.
#pragma once

#include "DemoProcess.h"
#include "ExpectedText.h"
#include "Harness.h"
#include "resource.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

// The pane at start when the library reports the connection inside the open, on its caller.
inline const std::string OPENED_AFTER_CONNECTED = "Device State=CONNECTED\r\nDevice Open Successfully";
// The reader calls the dialog makes as it starts, in this order.
inline const std::vector<std::string> OPENING_CALLS = {
    "TolvexCardDataStateChangedNotify(fn)", "TolvexDeviceStateChangedNotify(fn)", "TolvexOpenDevice(\"\")"};

// The demo run of the group running now.
extern std::unique_ptr<DemoProcess> demo;

// Waits for the pane to read `expected`, then compares.
#define CHECK_PANE(expected) CheckText((expected), demo->WaitForPane(expected), "pane", __LINE__)
// A simulator command that must be carried out.
#define SIM(command) SimOk((command), __LINE__)
void SimOk(const std::string &command, int line);

// One line each, for comparing lists as text.
std::string Lines(const std::vector<std::string> &lines);
std::size_t Occurrences(const std::string &text, const std::string &piece);

// A control as a dialog template places it: its position and size in dialog units, its style.
struct ExpectedControl
{
    int id;
    const char *className;
    const char *text; // null: not looked at
    int x, y, width, height;
    bool sizeFromTemplate; // false for an icon, which takes the icon's size
    DWORD styleRequired;
    DWORD styleForbidden;
    DWORD typeMask; // the low style bits that say what kind of button or static it is
    DWORD type;
    bool bordered;
};

// Compares a dialog's children, in tab order, with `expected`; the dialog's client area is
// `dialogWidth` x `dialogHeight` dialog units.
void CheckControls(HWND dialog, int dialogWidth, int dialogHeight,
                   const std::vector<ExpectedControl> &expected);
// Checks that the window's centre is that of `area`, give or take a pixel of rounding.
void CheckCentredOver(HWND window, const RECT &area);

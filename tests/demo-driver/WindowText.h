// Reading another process's window text without hanging on a window that does not answer.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// The window's whole text (WM_GETTEXTLENGTH, then WM_GETTEXT), each message answered within
// `boundMs`; nothing when one is not.
std::optional<std::string> ReadWindowText(HWND window, DWORD boundMs);

// A window, by its handle: the base of dialogs and of the control wrappers.
#pragma once

#include "CmdTarget.h"
#include "Menu.h"

#include <string>

class CWnd : public CCmdTarget
{
public:
    CWnd() = default;

    // The window's handle, or null while no window is attached.
    HWND GetSafeHwnd() const { return m_hWnd; }
    // Makes this object stand for an existing window (a dialog's control, for example).
    void Attach(HWND window) { m_hWnd = window; }

    // wrappers for API calls
    // SendMessage to this window.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // GetDlgItem: the child window with this control id, or null.
    HWND GetDlgItem(int controlId) const;
    // WM_GETTEXTLENGTH, then WM_GETTEXT: the window's whole text.
    std::string GetWindowText() const;
    // WM_SETTEXT: replaces the window's whole text.
    void SetWindowText(const char *text) const;
    // WM_SETICON: the big (TRUE) or small (FALSE) icon; returns the one it replaces.
    HICON SetIcon(HICON icon, BOOL bigIcon) const;
    // GetSystemMenu; the menu's handle is null when the window has no system menu.
    CMenu GetSystemMenu(BOOL revert) const;
    // IsIconic: whether the window is minimised.
    BOOL IsIconic() const;
    // GetClientRect.
    void GetClientRect(RECT *rect) const;
    // SetTimer: with no procedure, ticks arrive as WM_TIMER.
    UINT_PTR SetTimer(UINT_PTR timerId, UINT elapseMs, TIMERPROC procedure) const;
    // Moves the window, keeping its size, so that it is centred over `over` when that window
    // is visible and not minimised, otherwise over the work area of its monitor; it never
    // leaves that work area.
    void CenterWindow(HWND over) const;

    HWND m_hWnd = nullptr;
};

/*
 * Passes m_hWnd to the Win32 call behind each wrapper, so a window has to be attached first. Two
 * methods add logic of their own: GetWindowText sizes a buffer, and CenterWindow computes a
 * position and clamps it.
 */
#include "Wnd.h"

#include <algorithm>

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

HWND CWnd::GetDlgItem(int controlId) const
{
    return ::GetDlgItem(m_hWnd, controlId);
}

std::string CWnd::GetWindowText() const
{
    const auto length = static_cast<std::size_t>(SendMessage(WM_GETTEXTLENGTH));
    // One more byte for the terminator, which WM_GETTEXT counts in the buffer size.
    std::string text(length + 1, '\0');
    const auto copied = static_cast<std::size_t>(
        SendMessage(WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data())));
    // WM_GETTEXTLENGTH may report more than the real length, so the number of characters copied
    // decides; this also drops the terminator.
    text.resize(std::min(copied, length));
    return text;
}

void CWnd::SetWindowText(const char *text) const
{
    SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) const
{
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

CMenu CWnd::GetSystemMenu(BOOL revert) const
{
    return CMenu(::GetSystemMenu(m_hWnd, revert));
}

BOOL CWnd::IsIconic() const
{
    return ::IsIconic(m_hWnd);
}

void CWnd::GetClientRect(RECT *rect) const
{
    ::GetClientRect(m_hWnd, rect);
}

UINT_PTR CWnd::SetTimer(UINT_PTR timerId, UINT elapseMs, TIMERPROC procedure) const
{
    return ::SetTimer(m_hWnd, timerId, elapseMs, procedure);
}

void CWnd::CenterWindow(HWND over) const
{
    MONITORINFO monitor{};
    // GetMonitorInfoA fails unless the size is filled in first.
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoA(::MonitorFromWindow(over != nullptr ? over : m_hWnd, MONITOR_DEFAULTTONEAREST),
                      &monitor);
    const RECT workArea = monitor.rcWork;

    RECT area = workArea;
    // A hidden or minimised window gives no useful place to centre on, so the work area stays the
    // reference.
    if (over != nullptr && ::IsWindowVisible(over) && !::IsIconic(over))
        ::GetWindowRect(over, &area);

    RECT self;
    ::GetWindowRect(m_hWnd, &self);
    const LONG width = self.right - self.left;
    const LONG height = self.bottom - self.top;
    LONG left = area.left + (area.right - area.left - width) / 2;
    LONG top = area.top + (area.bottom - area.top - height) / 2;
    // The outer max wins when the window is too large, keeping its left edge in view: a width of
    // 1000 in a work area from 0 to 800 gives -200, then 0.
    left = std::max(workArea.left, std::min(left, workArea.right - width));
    top = std::max(workArea.top, std::min(top, workArea.bottom - height));
    ::SetWindowPos(m_hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

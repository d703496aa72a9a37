// The device context of one WM_PAINT: BeginPaint on construction, EndPaint on destruction.
#pragma once

#include "Wnd.h"

class CPaintDC
{
public:
    explicit CPaintDC(const CWnd *window);
    CPaintDC(const CPaintDC &) = delete;
    CPaintDC &operator=(const CPaintDC &) = delete;
    ~CPaintDC();

    HDC GetSafeHdc() const { return m_hDC; }

    // wrappers for API calls
    // DrawIcon with its top left corner at x, y.
    BOOL DrawIcon(int x, int y, HICON icon) const;

private:
    HWND m_window;
    PAINTSTRUCT m_paint{};
    HDC m_hDC;
};

/*
 * Ties one BeginPaint and EndPaint pair to an object's lifetime; m_hDC must stay declared last,
 * because BeginPaint uses m_window and fills m_paint.
 */
#include "PaintDC.h"

CPaintDC::CPaintDC(const CWnd *window)
    : m_window(window->GetSafeHwnd()), m_hDC(::BeginPaint(m_window, &m_paint))
{}

CPaintDC::~CPaintDC()
{
    ::EndPaint(m_window, &m_paint);
}

BOOL CPaintDC::DrawIcon(int x, int y, HICON icon) const
{
    return ::DrawIcon(m_hDC, x, y, icon);
}

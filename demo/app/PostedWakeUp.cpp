/*
 * Posts one fixed message to a window whose handle is kept atomically.
 */
#include "PostedWakeUp.h"

PostedWakeUp::PostedWakeUp(UINT message) : m_message(message)
{}

void PostedWakeUp::SetTarget(HWND window)
{
    m_target = window;
}

void PostedWakeUp::Wake()
{
    if (const HWND target = m_target)
        ::PostMessageA(target, m_message, 0, 0);
}

// A menu, by its handle (the window's system menu, for one).
#pragma once

#include <windows.h>

class CMenu
{
public:
    explicit CMenu(HMENU menu) : m_hMenu(menu) {}

    // The menu's handle, or null.
    HMENU GetSafeHmenu() const { return m_hMenu; }

    // wrappers for API calls
    // AppendMenu: adds an item (or, with MF_SEPARATOR, a separator) at the end.
    BOOL AppendMenu(UINT flags, UINT_PTR itemId = 0, const char *text = nullptr) const
    {
        return ::AppendMenuA(m_hMenu, flags, itemId, text);
    }

    HMENU m_hMenu;
};

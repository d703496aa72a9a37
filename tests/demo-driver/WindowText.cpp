/*
 * Asks for the length first and then for that many bytes, failing on either timeout.
 */
#include "WindowText.h"

std::optional<std::string> ReadWindowText(HWND window, DWORD boundMs)
{
    DWORD_PTR length = 0;
    if (::SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, boundMs, &length) == 0)
        return std::nullopt;
    // One byte more for the terminating null, which WM_GETTEXT counts in its buffer size.
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    if (::SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                              SMTO_NORMAL, boundMs, &copied) == 0)
        return std::nullopt;
    // The text may have shortened between the two messages.
    text.resize(copied < length ? copied : length);
    return text;
}

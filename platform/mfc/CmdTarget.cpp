/*
 * Turns a window message into a handler call: GetMessageMap supplies the first table, Matches
 * tests its rows, and a message that fits no row leaves the caller's result untouched.
 */
#include "CmdTarget.h"

namespace {
bool Matches(const MessageMapEntry &entry, UINT message, WPARAM wParam)
{
    if (entry.message != message)
        return false;
    // Other messages have no id or notification code, so the message number alone decides.
    if (message != WM_COMMAND)
        return true;
    return entry.commandId == LOWORD(wParam) && entry.notifyCode == HIWORD(wParam);
}
} // namespace

bool CCmdTarget::DispatchFromMessageMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT &result)
{
    for (const MessageMap *map = GetMessageMap(); map != nullptr; map = map->base) {
        for (std::size_t i = 0; i < map->count; ++i) {
            if (Matches(map->entries[i], message, wParam)) {
                result = map->entries[i].invoke(*this, wParam, lParam);
                return true;
            }
        }
    }
    return false;
}

const MessageMap *CCmdTarget::GetMessageMap() const
{
    return nullptr;
}

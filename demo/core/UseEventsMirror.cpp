/*
 * Keeps an atomic copy of the box's state, refreshed on the constructing thread, so that other
 * threads never call the box reader.
 */
#include "UseEventsMirror.h"

#include <utility>

UseEventsMirror::UseEventsMirror(std::function<std::optional<bool>()> readBox)
    : m_readBox(std::move(readBox)), m_owner(std::this_thread::get_id())
{}

void UseEventsMirror::Refresh()
{
    if (const std::optional<bool> checked = m_readBox())
        m_checked = *checked;
}

bool UseEventsMirror::IsChecked()
{
    if (std::this_thread::get_id() == m_owner)
        Refresh();
    return m_checked;
}

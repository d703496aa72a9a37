/*
 * Adds text after whatever the edit control already holds.
 */
#include "EditPane.h"

EditPane::EditPane(CEdit &edit) : m_edit(edit)
{}

void EditPane::Append(const std::string &text)
{
    const std::string whole = m_edit.GetWindowText() + text;
    m_edit.SetWindowText(whole.c_str());
}

// The output pane's edit control as the place the demo's messages are written, on the dialog's
// thread only.
#pragma once

#include "Edit.h"
#include "PaneSink.h"

#include <string>

class EditPane : public PaneSink
{
public:
    explicit EditPane(CEdit &edit);

    // Reads the pane's whole text, adds `text` and writes the whole back (WM_GETTEXT,
    // WM_SETTEXT); it asks for no scrolling and moves no caret of its own.
    void Append(const std::string &text) override;

private:
    CEdit &m_edit;
};

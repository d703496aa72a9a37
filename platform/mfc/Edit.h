// An edit control, single- or multi-line.
#pragma once

#include "Wnd.h"

class CEdit : public CWnd
{
public:
    // wrappers for messages
    // EM_SETLIMITTEXT: 0 lifts the limit to the most the control can hold.
    void SetLimitText(UINT maxCharacters) const { SendMessage(EM_SETLIMITTEXT, maxCharacters); }
};

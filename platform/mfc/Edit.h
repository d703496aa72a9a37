// An edit control, single- or multi-line.
#pragma once

#include "Wnd.h"

// Its text is read and written through CWnd; an edit's text limit binds only what the user types,
// not WM_SETTEXT, so the output pane holds whatever is appended to it.
class CEdit : public CWnd
{
};

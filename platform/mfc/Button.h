// A button control: push button or check box.
#pragma once

#include "Wnd.h"

class CButton : public CWnd
{
public:
    // wrappers for messages
    // BM_GETCHECK: BST_CHECKED, BST_UNCHECKED or BST_INDETERMINATE.
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    // BM_SETCHECK.
    void SetCheck(int checkState) const { SendMessage(BM_SETCHECK, static_cast<WPARAM>(checkState)); }
};

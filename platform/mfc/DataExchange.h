// Dialog data exchange: binding a dialog's controls to its members.
#pragma once

class CWnd;

// What DoDataExchange is asked to do, and for which dialog.
class CDataExchange
{
public:
    CDataExchange(CWnd *dialog, bool saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate)
    {}

    CWnd *m_pDlgWnd;
    // true: controls to members; false: members to controls (as when the dialog opens).
    bool m_bSaveAndValidate;
};

// Makes `control` stand for the dialog's child window `controlId`, once.
void DDX_Control(CDataExchange *exchange, int controlId, CWnd &control);

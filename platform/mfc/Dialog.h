// A modal dialog from a template in the program's resources.
#pragma once

#include "DataExchange.h"
#include "Wnd.h"

class CDialog : public CWnd
{
public:
    // `parent` owns the dialog while it runs; without one, the application's main window does
    // (unless that is this dialog), and without that, nothing.
    explicit CDialog(UINT templateId, CWnd *parent = nullptr);

    // DialogBoxParam: runs the dialog until EndDialog, returns EndDialog's result (-1 when the
    // dialog could not be created).
    INT_PTR DoModal();
    // EndDialog: the modal loop ends once the current message has been handled.
    void EndDialog(int result) const;
    // Runs DoDataExchange: controls to members when `saveAndValidate`, else the other way.
    void UpdateData(bool saveAndValidate);

protected:
    // overridables
    // WM_INITDIALOG: binds the controls; TRUE lets the dialog give the focus to its first tab
    // stop.
    virtual BOOL OnInitDialog();
    // Called by UpdateData; binds controls with DDX_Control.
    virtual void DoDataExchange(CDataExchange *exchange);
    // IDOK (the "OK" or default button, or Enter): ends the dialog with IDOK.
    virtual void OnOK();
    // IDCANCEL (Escape, or the close command's default processing): ends it with IDCANCEL.
    virtual void OnCancel();
    // Every message of the dialog passes here: the message map's handler if a row matches,
    // the application's map for commands no row of the dialog takes, else default processing.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Asks for the platform's default dialog processing of the message being handled; it runs
    // as soon as the handler returns.
    void Default();

    static const MessageMap messageMap;
    const MessageMap *GetMessageMap() const override { return &messageMap; }

private:
    static const MessageMapEntry messageEntries[];

    // The dialog procedure of every CDialog: finds the object and hands it the message.
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    UINT m_templateId;
    CWnd *m_pParentWnd;
    bool m_defaultRequested = false;
};

/*
 * Starts the program: InitInstance runs the main dialog and returns only after it has closed.
 */
#include "TolvexDemo.h"

#include "ControlContainer.h"
#include "TolvexDemoDlg.h"

CTolvexDemoApp theApp;

const MessageMapEntry CTolvexDemoApp::messageEntries[] = {
    OnCommand<ID_HELP, &CWinApp::OnHelp>(),
};
const MessageMap CTolvexDemoApp::messageMap = MakeMessageMap(nullptr, messageEntries);

BOOL CTolvexDemoApp::InitInstance()
{
    AfxEnableControlContainer();

    CTolvexDemoDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    // The dialog is a local, so the pointer must not outlive it.
    m_pMainWnd = nullptr;

    return FALSE;
}

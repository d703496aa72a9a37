// The application object and the program's entry point that runs it.
#pragma once

#include "CmdTarget.h"

class CWnd;

// The framework's help command.
constexpr UINT ID_HELP = 0xE146;

class CWinApp : public CCmdTarget
{
public:
    // The one application object registers itself here while the program's statics are built.
    CWinApp();
    ~CWinApp() override;

    // overridables
    // Called by WinMain once the program has started; the program ends as soon as it returns
    // FALSE, and otherwise runs a message loop until WM_QUIT.
    virtual BOOL InitInstance() = 0;

    // handlers
    // ID_HELP: the framework's help handler. These programs ship no help file, so the command
    // ends here instead of reaching a window's default processing.
    void OnHelp();

    // wrappers for API calls
    // LoadIcon of an icon in the program's resources, at the system's large icon size.
    HICON LoadIcon(UINT iconId) const;

    // The window that stands for the application (the owner of dialogs opened without a parent).
    CWnd *m_pMainWnd = nullptr;
};

// The one application object.
CWinApp *AfxGetApp();
// The application's main window, or null.
CWnd *AfxGetMainWnd();

#include "WinApp.h"

#include "ModuleResources.h"

namespace {
CWinApp *theApplication = nullptr;
}

CWinApp::CWinApp()
{
    theApplication = this;
}

CWinApp::~CWinApp()
{
    theApplication = nullptr;
}

void CWinApp::OnHelp()
{}

HICON CWinApp::LoadIcon(UINT iconId) const
{
    return ::LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(iconId));
}

CWinApp *AfxGetApp()
{
    return theApplication;
}

CWnd *AfxGetMainWnd()
{
    return theApplication != nullptr ? theApplication->m_pMainWnd : nullptr;
}

// The program's entry point: runs the application object's InitInstance. Nothing thrown may
// leave here; a failure ends the program with a non-zero code.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    try {
        CWinApp *app = AfxGetApp();
        if (app == nullptr || !app->InitInstance())
            return 0;
        MSG message;
        while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageA(&message);
        }
        return static_cast<int>(message.wParam);
    } catch (...) {
        return 1;
    }
}

#include "Dialog.h"

#include "ModuleResources.h"
#include "WinApp.h"

namespace {
// The few messages whose result a dialog procedure returns itself; every other result goes
// through DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT message)
{
    switch (message) {
    case WM_INITDIALOG:
    case WM_QUERYDRAGICON:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return true;
    default:
        return false;
    }
}
} // namespace

const MessageMapEntry CDialog::messageEntries[] = {
    OnWmInitDialog<&CDialog::OnInitDialog>(),
    OnCommand<IDOK, &CDialog::OnOK>(),
    OnCommand<IDCANCEL, &CDialog::OnCancel>(),
};
const MessageMap CDialog::messageMap = MakeMessageMap(nullptr, messageEntries);

CDialog::CDialog(UINT templateId, CWnd *parent) : m_templateId(templateId), m_pParentWnd(parent)
{}

INT_PTR CDialog::DoModal()
{
    CWnd *owner = m_pParentWnd != nullptr ? m_pParentWnd : AfxGetMainWnd();
    if (owner == this)
        owner = nullptr;
    return ::DialogBoxParamA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(m_templateId),
                             owner != nullptr ? owner->GetSafeHwnd() : nullptr, &CDialog::DialogProc,
                             reinterpret_cast<LPARAM>(this));
}

void CDialog::EndDialog(int result) const
{
    ::EndDialog(m_hWnd, result);
}

void CDialog::UpdateData(bool saveAndValidate)
{
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(false);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange *)
{}

void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (DispatchFromMessageMap(message, wParam, lParam, result))
        return result;
    CWinApp *app = AfxGetApp();
    if (message == WM_COMMAND && app != nullptr &&
        app->DispatchFromMessageMap(message, wParam, lParam, result))
        return result;
    Default();
    return 0;
}

void CDialog::Default()
{
    m_defaultRequested = true;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto *dialog = reinterpret_cast<CDialog *>(lParam);
        ::SetWindowLongPtrA(window, DWLP_USER, lParam);
        dialog->m_hWnd = window;
        // The framework centres every modal dialog whose template does not centre it itself.
        if ((::GetWindowLongA(window, GWL_STYLE) & DS_CENTER) == 0)
            dialog->CenterWindow(::GetWindow(window, GW_OWNER));
    }
    auto *dialog = reinterpret_cast<CDialog *>(::GetWindowLongPtrA(window, DWLP_USER));
    if (dialog == nullptr)
        return FALSE; // messages before WM_INITDIALOG: the platform's defaults serve
    INT_PTR handled = FALSE;
    try {
        handled = dialog->HandleMessage(message, wParam, lParam);
    } catch (...) {
        // Nothing may unwind into the system's code; the message gets default processing.
        handled = FALSE;
    }
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrA(window, DWLP_USER, 0);
        dialog->m_hWnd = nullptr;
    }
    return handled;
}

INT_PTR CDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A handler may run a nested modal loop (an About box), whose messages come back here
    // before the outer handler returns; each message keeps its own request for default
    // processing, also when a handler throws.
    struct KeepOuterRequest
    {
        bool &request;
        const bool outer;
        ~KeepOuterRequest() { request = outer; }
    };
    LRESULT result = 0;
    bool useDefault = false;
    {
        const KeepOuterRequest keep{m_defaultRequested, m_defaultRequested};
        m_defaultRequested = false;
        result = WindowProc(message, wParam, lParam);
        useDefault = m_defaultRequested;
    }
    if (useDefault)
        return FALSE;
    if (ReturnsResultDirectly(message))
        return static_cast<INT_PTR>(result);
    ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
    return TRUE;
}

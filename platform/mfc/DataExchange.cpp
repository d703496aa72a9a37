/*
 * Attaches a control only while it has no handle, so repeated exchanges leave it alone.
 */
#include "DataExchange.h"

#include "Wnd.h"

void DDX_Control(CDataExchange *exchange, int controlId, CWnd &control)
{
    if (control.GetSafeHwnd() == nullptr)
        control.Attach(exchange->m_pDlgWnd->GetDlgItem(controlId));
}

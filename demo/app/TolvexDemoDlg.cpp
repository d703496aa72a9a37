/*
 * Joins the window, the reader library and the demo's core. Notifications enter through two free
 * functions, reach the dialog through g_pMainDlg and go on to the monitor, while a timer drives
 * the monitor's poll step on the dialog's own thread. Text for the pane goes through the queue,
 * which posts a message back here when another thread starts a batch. The constructor publishes
 * the dialog, and OnInitDialog then prepares everything a notification needs before it opens the
 * device.
 */
#include "TolvexDemoDlg.h"

#include "AboutDlg.h"
#include "ModuleResources.h"
#include "PaintDC.h"
#include "TolvexText.h"
#include "WinApp.h"
#include "resource.h"

#include <algorithm>

namespace {
// Posted by a notification thread when the pane's queue has text waiting.
constexpr UINT WM_PANE_TEXT_QUEUED = WM_APP + 1;

// The command and the reply buffers both hold 259 characters and a NUL.
constexpr std::size_t COMMAND_BUFFER_SIZE = 260;
} // namespace

const MessageMapEntry CTolvexDemoDlg::messageEntries[] = {
    OnWmSysCommand<&CTolvexDemoDlg::OnSysCommand>(),
    OnWmPaint<&CTolvexDemoDlg::OnPaint>(),
    OnWmQueryDragIcon<&CTolvexDemoDlg::OnQueryDragIcon>(),
    OnWmClose<&CTolvexDemoDlg::OnClose>(),
    OnBnClicked<IDC_BUTTON_SEND, &CTolvexDemoDlg::OnBnClickedSend>(),
    OnWmTimer<&CTolvexDemoDlg::OnTimer>(),
    OnBnClicked<IDC_BUTTON_CLEAR, &CTolvexDemoDlg::OnBnClickedClear>(),
    OnBnClicked<IDC_CHECK_USE_EVENTS, &CTolvexDemoDlg::OnBnClickedUseEvents>(),
    OnMessage<WM_PANE_TEXT_QUEUED, &CTolvexDemoDlg::OnPaneTextQueued>(),
};
const MessageMap CTolvexDemoDlg::messageMap = MakeMessageMap(&CDialog::messageMap, messageEntries);

MainDialogPointer<CTolvexDemoDlg> g_pMainDlg;

// The pane queue takes the constructing thread as its owner, so the dialog must be constructed on
// the thread that runs it.
CTolvexDemoDlg::CTolvexDemoDlg(CWnd *parent)
    : CDialog(IDD_TOLVEXDEMO_DIALOG, parent), m_hIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)),
      m_paneWakeUp(WM_PANE_TEXT_QUEUED)
{
    g_pMainDlg.Set(this);
}

CTolvexDemoDlg::~CTolvexDemoDlg()
{
    // Before any member goes: a notification still running on another thread finishes first,
    // and later ones find no dialog.
    g_pMainDlg.Withdraw(this);
}

// Goes through g_pMainDlg rather than `this`, so text logged after the destructor has withdrawn
// the dialog is dropped.
void CTolvexDemoDlg::AppendLog(const char *text)
{
    const std::string appended = text != nullptr ? text : "";
    g_pMainDlg.WithDialog(
        [&appended](CTolvexDemoDlg &mainDialog) { mainDialog.m_paneQueue.Append(appended); });
}

void CTolvexDemoDlg::ShowCardData()
{
    m_monitor.ShowCardData();
}

void CTolvexDemoDlg::OnCardDataStateNotified(CardDataState state)
{
    m_monitor.CardDataStateChanged(state);
}

void CTolvexDemoDlg::OnDeviceStateNotified(DeviceState state)
{
    m_monitor.DeviceStateChanged(state);
}

void TOLVEX_CALL OnCardDataStateChanged(CardDataState state)
{
    g_pMainDlg.WithDialog([state](CTolvexDemoDlg &dialog) { dialog.OnCardDataStateNotified(state); });
}

void TOLVEX_CALL OnDeviceStateChanged(DeviceState state)
{
    g_pMainDlg.WithDialog([state](CTolvexDemoDlg &dialog) { dialog.OnDeviceStateNotified(state); });
}

// EditPane writes through m_editOutput and ReadUseEventsBox tests m_chkUseEvents, so both must be
// bound before either is of use.
void CTolvexDemoDlg::DoDataExchange(CDataExchange *exchange)
{
    CDialog::DoDataExchange(exchange);
    DDX_Control(exchange, IDC_CHECK_USE_EVENTS, m_chkUseEvents);
    DDX_Control(exchange, IDC_EDIT_OUTPUT, m_editOutput);
    DDX_Control(exchange, IDC_EDIT_COMMAND, m_editCommand);
    DDX_Control(exchange, IDC_BUTTON_SEND, m_btnSend);
}

BOOL CTolvexDemoDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Must come before the callbacks are registered. A wake-up with no target posts nothing, and
    // later appends to a queue that already holds text do not wake again, so that text would wait
    // for the next append on this thread.
    m_paneWakeUp.SetTarget(m_hWnd);

    const CMenu systemMenu = GetSystemMenu(FALSE);
    if (systemMenu.GetSafeHmenu() != nullptr) {
        const std::string aboutText = LoadResourceString(IDS_ABOUTBOX);
        if (!aboutText.empty()) {
            systemMenu.AppendMenu(MF_SEPARATOR);
            systemMenu.AppendMenu(MF_STRING, IDM_ABOUTBOX, aboutText.c_str());
        }
    }

    // The same icon serves as the large one (TRUE) and the small one (FALSE).
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    m_lastCardDataState = -1;
    m_lastDeviceState = -1;

    TolvexCardDataStateChangedNotify(OnCardDataStateChanged);
    TolvexDeviceStateChangedNotify(OnDeviceStateChanged);

    m_chkUseEvents.SetCheck(BST_CHECKED);
    // The open below may already notify on another thread.
    m_useEventsMirror.Refresh();

    AppendLog(TolvexOpenDevice("") == 0 ? "Device Open Successfully" : "Device Open Failed");

    // With no callback given, the timer arrives as WM_TIMER once a second and reaches OnTimer.
    SetTimer(POLL_TIMER_ID, 1000, nullptr);
    // TRUE leaves the initial keyboard focus to the system.
    return TRUE;
}

// The refresh comes after the handling so that it sees what the message changed, such as a click
// on the box. It runs on the dialog's thread, which lets other threads read the mirror without
// asking the control.
LRESULT CTolvexDemoDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = CDialog::WindowProc(message, wParam, lParam);
    m_useEventsMirror.Refresh();
    return result;
}

void CTolvexDemoDlg::OnSysCommand(UINT id, LPARAM)
{
    // The system uses the low four bits of the command itself, so they are masked off: 0x0012
    // still compares as 0x0010.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
        return;
    }
    Default();
}

void CTolvexDemoDlg::OnPaint()
{
    if (!IsIconic()) {
        Default();
        return;
    }
    CPaintDC dc(this);
    // Has the background behind the icon erased before the icon is drawn over it.
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    const int iconWidth = ::GetSystemMetrics(SM_CXICON);
    const int iconHeight = ::GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(&client);
    // Centres the icon, rounding an odd gap up on the left and top: a client width of 37 and an
    // icon width of 32 give (37 - 32 + 1) / 2 = 3.
    const int x = (client.right - client.left - iconWidth + 1) / 2;
    const int y = (client.bottom - client.top - iconHeight + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CTolvexDemoDlg::OnQueryDragIcon()
{
    return m_hIcon;
}

void CTolvexDemoDlg::OnClose()
{
    // The device closes while the window, the queue and g_pMainDlg still exist, so a notification
    // that comes during the call still finds them.
    TolvexCloseDevice();
    Default();
}

void CTolvexDemoDlg::OnBnClickedSend()
{
    const std::string command = m_editCommand.GetWindowText();
    if (command.empty())
        return;

    // What does not fit the buffer is not sent, and the length given is that of what is.
    char commandBuffer[COMMAND_BUFFER_SIZE] = {};
    // A command of 300 characters is cut to 259. copy() writes no NUL, so the text's end comes
    // from the zeroed last byte that this limit leaves untouched.
    const std::size_t length = std::min(command.size(), COMMAND_BUFFER_SIZE - 1);
    command.copy(commandBuffer, length);

    char response[COMMAND_BUFFER_SIZE] = {};
    // Zero means success; on failure the typed command stays in the edit control.
    if (TolvexSendCommand(commandBuffer, static_cast<int32_t>(length), response,
                          static_cast<int32_t>(sizeof response)) != 0)
        return;
    // The library is not trusted to end its reply inside the buffer.
    const std::string reply(response, tolvex_bounded_length(response, sizeof response));
    m_editCommand.SetWindowText(reply.c_str());
}

void CTolvexDemoDlg::OnTimer(UINT_PTR timerId)
{
    m_monitor.PollStep(timerId, m_lastCardDataState, m_lastDeviceState);
    Default();
}

void CTolvexDemoDlg::OnBnClickedClear()
{
    // Empties only the control: text that other threads have queued but not yet delivered still
    // appears afterwards.
    m_editOutput.SetWindowText("");
    TolvexClearBuffer();
}

// Needs no code: WindowProc refreshes the mirror once the click has been handled.
void CTolvexDemoDlg::OnBnClickedUseEvents()
{}

// An append on this thread may already have written the queued text, and then Deliver finds
// nothing to write.
LRESULT CTolvexDemoDlg::OnPaneTextQueued(WPARAM, LPARAM)
{
    m_paneQueue.Deliver();
    return 0;
}

// Returns no value until the box is bound to a window and again once that window is gone; a state
// other than BST_CHECKED reads as false.
std::optional<bool> CTolvexDemoDlg::ReadUseEventsBox() const
{
    if (!::IsWindow(m_chkUseEvents.GetSafeHwnd()))
        return std::nullopt;
    return m_chkUseEvents.GetCheck() == BST_CHECKED;
}

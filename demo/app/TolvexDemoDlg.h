// The main dialog: the output pane, the command line, Send, Clear, Exit and "Use Events".
// It owns the demo's core: the state monitor, which writes to the pane queue, which carries text
// from the library's threads to this dialog's thread, and the "Use Events" mirror they read.
#pragma once

#include "Button.h"
#include "Dialog.h"
#include "Edit.h"
#include "EditPane.h"
#include "MainDialogPointer.h"
#include "PaneQueue.h"
#include "PostedWakeUp.h"
#include "ReaderStateMonitor.h"
#include "UseEventsMirror.h"

#include <cstdint>
#include <optional>

class CTolvexDemoDlg : public CDialog
{
public:
    explicit CTolvexDemoDlg(CWnd *parent = nullptr);
    ~CTolvexDemoDlg() override;

    // Adds text to the pane of the dialog that g_pMainDlg points to, whichever dialog it is called
    // on and from whichever thread; null counts as empty.
    void AppendLog(const char *text);
    // Reads the last swipe from the library in both forms and appends the report block once.
    void ShowCardData();
    // The library's notifications, reached through g_pMainDlg on whatever thread they come.
    void OnCardDataStateNotified(CardDataState state);
    void OnDeviceStateNotified(DeviceState state);

protected:
    // overridables
    void DoDataExchange(CDataExchange *exchange) override;
    BOOL OnInitDialog() override;
    // Every message: after it has been handled, the "Use Events" state is copied for the
    // notification threads.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // handlers
    // WM_SYSCOMMAND: the About item opens the About box; every other command is the system's.
    void OnSysCommand(UINT id, LPARAM param);
    // WM_PAINT: paints the icon while minimised.
    void OnPaint();
    // WM_QUERYDRAGICON: the icon shown while the minimised window is dragged.
    HCURSOR OnQueryDragIcon();
    // WM_CLOSE: closes the device, then ends the dialog through Cancel.
    void OnClose();
    // BN_CLICKED of Send: sends the command line's text; the reply replaces it.
    void OnBnClickedSend();
    // WM_TIMER: the poll step, then the message's default processing.
    void OnTimer(UINT_PTR timerId);
    // BN_CLICKED of Clear: empties the pane, then clears the library's card buffer.
    void OnBnClickedClear();
    // BN_CLICKED of "Use Events": the check box changes itself; the monitor reads it.
    void OnBnClickedUseEvents();
    // WM_PANE_TEXT_QUEUED: appends what notification threads queued for the pane.
    LRESULT OnPaneTextQueued(WPARAM, LPARAM);

    static const MessageMap messageMap;
    const MessageMap *GetMessageMap() const override { return &messageMap; }

    int32_t m_lastDeviceState = -1;
    int32_t m_lastCardDataState = -1;
    CButton m_chkUseEvents;
    CEdit m_editOutput;
    CEdit m_editCommand;
    CButton m_btnSend;
    HICON m_hIcon;

private:
    static const MessageMapEntry messageEntries[];

    // What the box's window says, nothing while it has none.
    std::optional<bool> ReadUseEventsBox() const;

    EditPane m_pane{m_editOutput};
    PostedWakeUp m_paneWakeUp;
    PaneQueue m_paneQueue{m_pane, m_paneWakeUp};
    UseEventsMirror m_useEventsMirror{[this] { return ReadUseEventsBox(); }};
    ReaderStateMonitor m_monitor{m_paneQueue, m_useEventsMirror};
};

// The one main dialog while it exists, null before and after.
extern MainDialogPointer<CTolvexDemoDlg> g_pMainDlg;

// Registered with the reader library; they find the dialog through g_pMainDlg.
void TOLVEX_CALL OnCardDataStateChanged(CardDataState state);
void TOLVEX_CALL OnDeviceStateChanged(DeviceState state);

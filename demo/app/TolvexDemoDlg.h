// The main dialog: the output pane, the command line, Send, Clear, Exit and "Use Events".
// The report and the state monitor come from DemoConsole; this class gives them the window.
#pragma once

#include "Button.h"
#include "DemoConsole.h"
#include "Dialog.h"
#include "Edit.h"

#include <atomic>
#include <mutex>
#include <string>

class CTolvexDemoDlg : public CDialog, public DemoConsole
{
public:
    explicit CTolvexDemoDlg(CWnd *parent = nullptr);
    ~CTolvexDemoDlg() override;

protected:
    // overridables
    void DoDataExchange(CDataExchange *exchange) override;
    BOOL OnInitDialog() override;
    // Every message: after it has been handled, the "Use Events" state is copied for the
    // notification threads.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // the seams DemoConsole writes and reads through
    bool IsUseEventsChecked() override;
    void AppendToPane(const std::string &text) override;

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

    CButton m_chkUseEvents;
    CEdit m_editOutput;
    CEdit m_editCommand;
    CButton m_btnSend;
    HICON m_hIcon;

private:
    static const MessageMapEntry messageEntries[];

    bool OnDialogThread() const;
    void RefreshUseEventsMirror();
    std::string TakeQueuedText();
    // The pane's append: reads its whole text, adds `text` and writes the whole back.
    void WritePaneAppending(const std::string &text);

    // The thread that runs the dialog; only it touches the window and the controls.
    const DWORD m_dialogThread;
    // The dialog's window, for the notification threads' posts.
    std::atomic<HWND> m_postTarget{nullptr};
    // "Use Events" as the dialog's thread last saw it, for notifications on other threads.
    std::atomic<bool> m_useEventsMirror{false};
    // Text from other threads on its way to the pane, in arrival order; the mutex is held only
    // to add to it or take it.
    std::mutex m_queueMutex;
    std::string m_queuedText;
};

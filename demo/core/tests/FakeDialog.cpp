/*
 * Leads the notification functions to the fake dialog's monitor through the global pointer. The
 * test's thread plays the message loop: Appends answers a pending wake-up with one Deliver before
 * it reads the pane.
 */
#include "ConsoleFixture.h"

MainDialogPointer<FakeDialog> g_fakeMainDialog;

FakeDialog::FakeDialog()
{
    g_fakeMainDialog.Set(this);
    useEvents.Refresh();
}

FakeDialog::~FakeDialog()
{
    // Belongs in the destructor's body, which runs before the members are destroyed, because it
    // waits for calls still using them.
    g_fakeMainDialog.Withdraw(this);
}

void FakeDialog::SetUseEvents(bool checked)
{
    box = checked;
    useEvents.Refresh();
}

std::vector<std::string> FakeDialog::Appends()
{
    if (wakeUp.TakePending())
        queue.Deliver();
    return pane.Writes();
}

std::string FakeDialog::Pane()
{
    std::string text;
    for (const std::string &write : Appends())
        text += write;
    return text;
}

void TOLVEX_CALL NotifyFakeDialogOfCardData(CardDataState state)
{
    g_fakeMainDialog.WithDialog([state](FakeDialog &dialog) { dialog.monitor.CardDataStateChanged(state); });
}

void TOLVEX_CALL NotifyFakeDialogOfDevice(DeviceState state)
{
    g_fakeMainDialog.WithDialog([state](FakeDialog &dialog) { dialog.monitor.DeviceStateChanged(state); });
}

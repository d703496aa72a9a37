// The one main dialog, for code that the reader library calls with no context of its own (the
// notification functions) and for AppendLog. The dialog's constructor sets it; its destructor
// withdraws it first thing and waits until no notification still uses the dialog, so a
// notification on another thread either finishes with the dialog whole or finds none.
#pragma once

#include <atomic>
#include <thread>

template <typename Dialog> class MainDialogPointer
{
public:
    // Called by the dialog's constructor.
    void Set(Dialog *dialog) { m_dialog = dialog; }

    // Called first thing by the dialog's destructor: clears the pointer if it points to `dialog`,
    // then waits for every call in flight. Never call it from inside a notification.
    void Withdraw(Dialog *dialog)
    {
        m_dialog.compare_exchange_strong(dialog, nullptr);
        while (m_inFlight != 0)
            std::this_thread::yield();
    }

    Dialog *Get() const { return m_dialog; }

    // Hands the dialog, if there is one, to `use`; the dialog stays while `use` runs. Nothing
    // unwinds out: the library calls in through plain C frames. Building a message can only fail
    // by running out of memory, and then the message is dropped.
    template <typename Use> void WithDialog(Use use) noexcept
    {
        // Sequentially consistent throughout: either this call counts itself before Withdraw
        // reads the count (and is waited for), or it loads the pointer after Withdraw cleared it
        // (and finds nothing).
        const InFlight inFlight(m_inFlight);
        try {
            if (Dialog *dialog = m_dialog)
                use(*dialog);
        } catch (...) {
        }
    }

private:
    class InFlight
    {
    public:
        explicit InFlight(std::atomic<int> &count) : m_count(count) { ++m_count; }
        ~InFlight() { --m_count; }
        InFlight(const InFlight &) = delete;
        InFlight &operator=(const InFlight &) = delete;

    private:
        std::atomic<int> &m_count;
    };

    std::atomic<Dialog *> m_dialog{nullptr};
    std::atomic<int> m_inFlight{0};
};

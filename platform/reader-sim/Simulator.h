// The simulated reader: one device with its connection and card-data states, the last swipe,
// a product id, command replies, injected faults, a journal of calls, and the notifications a
// real reader library delivers, on the caller's thread or on a thread of its own.
//
// One recursive mutex guards all of it. Every public operation takes it, so calls from inside a
// notification work on any thread; notifications are delivered after the operation's work, with
// the lock held only when hold-lock is on (or a storm says so), as careless real libraries do.
#pragma once

#include "Journal.h"
#include "SampleCards.h"
#include "SecureReader.h"
#include "TolvexSim.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tolvexsim {

// The reader functions whose behaviour a fault can replace, by their exported names.
constexpr std::array<std::string_view, 11> kReaderFunctions = {"TolvexOpenDevice",
                                                               "TolvexCloseDevice",
                                                               "TolvexClearBuffer",
                                                               "TolvexGetDeviceState",
                                                               "TolvexGetCardDataState",
                                                               "TolvexGetCardData",
                                                               "TolvexGetCardDataStr",
                                                               "TolvexSendCommand",
                                                               "TolvexGetPID",
                                                               "TolvexCardDataStateChangedNotify",
                                                               "TolvexDeviceStateChangedNotify"};

constexpr int32_t kDefaultProductId = 0x2A11;
constexpr int kAutopilotDefaultMs = 3000;

// Keeps the library in memory for the rest of the process once a thread of its own runs, so that
// nothing unloads code such a thread is executing (Windows; elsewhere the event thread is stopped
// at unload instead).
void KeepLibraryLoaded();

class Simulator
{
public:
    Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Reader functions: journalled, subject to injected faults.
    TolvexStatus OpenDevice(const char *deviceName);
    TolvexStatus CloseDevice();
    TolvexStatus ClearBuffer();
    TolvexStatus GetDeviceState(DeviceState *state);
    TolvexStatus GetCardDataState(CardDataState *state);
    TolvexStatus GetCardData(TolvexCardData *cardData);
    TolvexStatus GetCardDataStr(char *buffer, const char *delimiter);
    TolvexStatus SendCommand(const char *command, int32_t length, char *response,
                             int32_t responseSize);
    TolvexStatus GetPID(int32_t *productId);
    TolvexStatus CardDataStateChangedNotify(CardDataStateNotifyFn notify);
    TolvexStatus DeviceStateChangedNotify(DeviceStateNotifyFn notify);

    // Control: not journalled. Each returns TOLVEX_SIM_STATUS_BAD_ARGUMENT, changing nothing,
    // when its argument is out of range.
    void Reset();
    void Flush();
    TolvexStatus SetNotifyMode(int32_t mode);
    void SetHoldLockWhileNotifying(bool hold);
    TolvexStatus SetDeviceState(DeviceState state);
    TolvexStatus SetCardDataState(CardDataState state);
    void Swipe(CardSwipe swipe);
    // A stripe passing the head, read as the secure reader reads it; a reader that is not
    // connected reads nothing: TOLVEX_SIM_STATUS_REJECTED.
    TolvexStatus SwipeStripe(const Stripe &stripe);
    TolvexStatus SwipeSample(int32_t number);
    // Runs `change` on the secure reader, for its settings (security level, DUKPT form and keys)
    // to apply from the next swipe; returns its reply.
    SettingReply ChangeReader(const std::function<SettingReply(SecureReader &)> &change);
    void SetProductId(int32_t productId);
    // The reply to reader commands not meant for the simulator; nullopt restores the canned ones.
    void SetCommandReply(std::optional<std::string> reply);
    TolvexStatus SetFault(std::string_view function, int32_t fault, TolvexStatus status);
    void ClearFaults();
    void SetOverfill(bool overfill);
    // Swipes the sample cards in turn every `intervalMs` while the device is open; 0 stops it.
    TolvexStatus SetAutopilot(int32_t intervalMs);
    // The event thread fires that many device-state changes and swipes, every other one while
    // holding the lock whatever hold-lock says.
    TolvexStatus StartStorm(int32_t stateChanges, int32_t swipes);

    int32_t JournalCount();
    std::optional<JournalEntry> JournalAt(int32_t index);
    void ClearJournal();

    // For library unload: stops the event thread for good and waits for it, unless called on it.
    // Notifications meant for it are dropped from then on.
    void StopEventThread();

    // How many threads are waiting to enter the simulator right now.
    int32_t LockWaiters() const { return lockWaiters_.load(); }

private:
    enum class Subject { Device, CardData };
    struct Notification
    {
        Subject subject;
        int32_t state;
        bool holdLock;
    };
    struct Fault
    {
        int32_t kind = TOLVEX_SIM_FAULT_NONE;
        TolvexStatus status = 0;
        bool Fails() const { return kind == TOLVEX_SIM_FAULT_FAIL; }
        bool Writes() const { return kind != TOLVEX_SIM_FAULT_WRITE_NOTHING; }
    };
    using Lock = std::unique_lock<std::recursive_mutex>;

    // The state and product-id queries: journalled, subject to faults, then a copy of `value`
    // (read under the lock) into the caller's variable.
    TolvexStatus ReportValue(std::string_view function, int32_t *out, const int32_t &value);

    // Runs `action(lock)` under the lock, then delivers what the action raised: queued for the
    // event thread, or right here, inside the call that caused it.
    template <class Action> TolvexStatus Locked(Action &&action);

    // Journals a reader-function call and says which fault replaces it.
    Fault EnterReaderFunction(std::string_view function, std::string entry);
    std::string CommandReplyLocked(std::string_view command) const;

    void ResetStateLocked();
    void SetDeviceStateLocked(DeviceState state, bool holdLock = false);
    void SetCardDataStateLocked(CardDataState state, bool holdLock = false);
    void SwipeLocked(CardSwipe swipe, bool holdLock = false);
    void SwipeSampleLocked(int number, bool holdLock = false);
    void Raise(Subject subject, int32_t state, bool holdLock);

    void DeliverRaised(Lock &lock);
    void Deliver(Lock &lock, const Notification &notification);
    bool EventThreadIdleLocked() const;
    // Waits for the event thread to finish what it is doing, unless that would deadlock: when
    // the caller is the event thread or inside a notification (where it may hold the lock twice).
    void WaitForEventThreadLocked(Lock &lock);
    void EnsureEventThreadLocked();
    void EventLoop();
    void StormStepLocked();
    bool AutopilotActiveLocked() const { return autopilotMs_ > 0 && open_; }

    mutable std::recursive_mutex mutex_;
    std::atomic<int32_t> lockWaiters_{0};
    std::condition_variable_any work_;
    std::condition_variable_any idle_;

    bool open_ = false;
    DeviceState deviceState_ = TOLVEX_DEVICE_DISCONNECTED;
    CardDataState cardDataState_ = TOLVEX_CARD_DATA_NOT_READY;
    std::optional<CardSwipe> swipe_;
    // The reader as the library was loaded with its settings, which a reset returns to.
    const SecureReader startupReader_;
    SecureReader reader_;
    int32_t productId_ = kDefaultProductId;
    std::optional<std::string> commandReply_;
    std::array<Fault, kReaderFunctions.size()> faults_{};
    bool overfill_ = false;
    CardDataStateNotifyFn cardDataNotify_ = nullptr;
    DeviceStateNotifyFn deviceNotify_ = nullptr;
    Journal journal_;

    int32_t notifyMode_ = TOLVEX_SIM_NOTIFY_ON_CALLER;
    bool holdLock_ = false;
    std::vector<Notification> raised_;
    std::deque<Notification> queue_;

    int32_t autopilotMs_ = 0;
    std::chrono::steady_clock::time_point nextAutopilotSwipe_;
    int autopilotCard_ = 0;
    int32_t stormStateChanges_ = 0;
    int32_t stormSwipes_ = 0;
    int32_t stormStep_ = 0;

    std::thread eventThread_;
    std::thread::id eventThreadId_;
    bool eventThreadBusy_ = false;
    bool stopping_ = false;
};

} // namespace tolvexsim

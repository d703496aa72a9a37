#include "Simulator.h"

#include "CommandLanguage.h"
#include "TolvexVersion.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tolvexsim {
namespace {

// How many notifications this thread is running right now.
thread_local int t_notificationDepth = 0;

constexpr char kOverfillPadding = '#';

bool IsState(int32_t state)
{
    return state >= 0 && state <= 2;
}

size_t FaultIndex(std::string_view function)
{
    return static_cast<size_t>(
        std::find(kReaderFunctions.begin(), kReaderFunctions.end(), function) -
        kReaderFunctions.begin());
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Joined(const std::vector<std::string> &items, const char *delimiter)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0 && delimiter)
            text += delimiter;
        text += items[i];
    }
    return text;
}

// Writes `text` into `size` bytes the way the library does: cut to leave room for its NUL, or,
// when overfilling, all `size` bytes padded and no NUL, as a misbehaving library would.
void WriteText(char *buffer, size_t size, std::string text, bool overfill)
{
    if (overfill) {
        text.resize(size, kOverfillPadding);
        std::memcpy(buffer, text.data(), size);
        return;
    }
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

} // namespace

void KeepLibraryLoaded()
{
#ifdef _WIN32
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&KeepLibraryLoaded), &self);
#endif
}

namespace {

// A reader setting from the environment, applied as its control command would; false, after
// saying why on stderr (the reply never holds a key), when it cannot be used.
bool ApplyEnvironmentSetting(SecureReader &reader, const char *variable,
                             SettingReply (SecureReader::*apply)(std::string_view))
{
    const char *text = std::getenv(variable);
    if (!text || !*text)
        return true;
    const SettingReply reply = (reader.*apply)(text);
    if (!reply.accepted)
        std::fprintf(stderr, "TolvexSim: %s: %s\n", variable, reply.text.c_str());
    return reply.accepted;
}

// The secure reader as the environment sets it up. Keys that cannot be used leave it without a
// key, never with the public test key in their place: a reader meant to protect cards must not
// quietly protect them with a key everyone knows.
SecureReader StartupReader()
{
    SecureReader reader;
    ApplyEnvironmentSetting(reader, "TOLVEX_SIM_SECURITY", &SecureReader::ChooseSecurityLevel);
    ApplyEnvironmentSetting(reader, "TOLVEX_SIM_DUKPT_FORM", &SecureReader::ChooseForm);
    const bool keyUsable =
        ApplyEnvironmentSetting(reader, "TOLVEX_SIM_DUKPT_KEY", &SecureReader::LoadBaseDerivationKey);
    const bool ksnUsable = ApplyEnvironmentSetting(reader, "TOLVEX_SIM_DUKPT_KSN", &SecureReader::SetKsn);
    if (!keyUsable || !ksnUsable) {
        const std::string why =
            std::string(keyUsable ? "TOLVEX_SIM_DUKPT_KSN" : "TOLVEX_SIM_DUKPT_KEY") + " is not usable";
        std::fprintf(stderr, "TolvexSim: %s: the reader holds no key and reads masked data only\n",
                     why.c_str());
        reader.StopEncrypting(why);
    }
    return reader;
}

} // namespace

Simulator::Simulator() : startupReader_(StartupReader()), reader_(startupReader_)
{
    // The simulator's own settings, which the programs using it know nothing of. The startup
    // commands run last, so that they can change what the other settings chose.
    const char *journalFile = std::getenv("TOLVEX_SIM_JOURNAL_FILE");
    if (journalFile && *journalFile)
        journal_.AppendTo(journalFile);
    const char *notify = std::getenv("TOLVEX_SIM_NOTIFY");
    if (notify && EqualsIgnoringCase(notify, "thread"))
        notifyMode_ = TOLVEX_SIM_NOTIFY_ON_OWN_THREAD;
    if (const char *autopilot = std::getenv("TOLVEX_SIM_AUTOPILOT")) {
        if (EqualsIgnoringCase(autopilot, "on"))
            SetAutopilot(kAutopilotDefaultMs);
        else if (int interval = std::atoi(autopilot); interval > 0)
            SetAutopilot(interval);
    }
    if (const char *startup = std::getenv("TOLVEX_SIM_STARTUP"))
        RunStartupCommands(*this, startup);
}

template <class Action> TolvexStatus Simulator::Locked(Action &&action)
{
    ++lockWaiters_;
    Lock lock(mutex_);
    --lockWaiters_;
    const TolvexStatus status = action(lock);
    DeliverRaised(lock);
    return status;
}

// ---- reader functions ----

Simulator::Fault Simulator::EnterReaderFunction(std::string_view function, std::string entry)
{
    journal_.Add(std::move(entry));
    return faults_[FaultIndex(function)];
}

TolvexStatus Simulator::OpenDevice(const char *deviceName)
{
    return Locked([&](Lock &) {
        const Fault fault = EnterReaderFunction(
            "TolvexOpenDevice", "TolvexOpenDevice(" + QuotedForJournal(deviceName) + ")");
        if (fault.Fails())
            return fault.status;
        open_ = true;
        nextAutopilotSwipe_ =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(autopilotMs_);
        if (AutopilotActiveLocked()) {
            EnsureEventThreadLocked();
            work_.notify_all();
        }
        SetDeviceStateLocked(TOLVEX_DEVICE_CONNECTED);
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

TolvexStatus Simulator::CloseDevice()
{
    return Locked([&](Lock &) {
        const Fault fault = EnterReaderFunction("TolvexCloseDevice", "TolvexCloseDevice");
        if (fault.Fails())
            return fault.status;
        open_ = false;
        SetDeviceStateLocked(TOLVEX_DEVICE_DISCONNECTED);
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

TolvexStatus Simulator::ClearBuffer()
{
    return Locked([&](Lock &) {
        const Fault fault = EnterReaderFunction("TolvexClearBuffer", "TolvexClearBuffer");
        if (fault.Fails())
            return fault.status;
        swipe_.reset();
        SetCardDataStateLocked(TOLVEX_CARD_DATA_NOT_READY);
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

TolvexStatus Simulator::ReportValue(std::string_view function, int32_t *out, const int32_t &value)
{
    return Locked([&](Lock &) {
        const Fault fault = EnterReaderFunction(function, std::string(function));
        if (fault.Fails())
            return fault.status;
        if (!out)
            return TolvexStatus{TOLVEX_SIM_STATUS_BAD_ARGUMENT};
        if (fault.Writes())
            *out = value;
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

TolvexStatus Simulator::GetDeviceState(DeviceState *state)
{
    return ReportValue("TolvexGetDeviceState", state, deviceState_);
}

TolvexStatus Simulator::GetCardDataState(CardDataState *state)
{
    return ReportValue("TolvexGetCardDataState", state, cardDataState_);
}

TolvexStatus Simulator::GetCardData(TolvexCardData *cardData)
{
    return Locked([&](Lock &) {
        const Fault fault = EnterReaderFunction("TolvexGetCardData", "TolvexGetCardData");
        if (fault.Fails())
            return fault.status;
        if (!cardData)
            return TolvexStatus{TOLVEX_SIM_STATUS_BAD_ARGUMENT};
        if (!swipe_)
            return TolvexStatus{TOLVEX_SIM_STATUS_NO_CARD_DATA};
        if (fault.Writes())
            std::memcpy(cardData, &swipe_->record, sizeof *cardData);
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

TolvexStatus Simulator::GetCardDataStr(char *buffer, const char *delimiter)
{
    return Locked([&](Lock &) {
        const Fault fault = EnterReaderFunction(
            "TolvexGetCardDataStr", "TolvexGetCardDataStr(" + QuotedForJournal(delimiter) + ")");
        if (fault.Fails())
            return fault.status;
        if (!buffer)
            return TolvexStatus{TOLVEX_SIM_STATUS_BAD_ARGUMENT};
        if (!swipe_)
            return TolvexStatus{TOLVEX_SIM_STATUS_NO_CARD_DATA};
        if (fault.Writes())
            WriteText(buffer, TOLVEX_CARD_TEXT_SIZE, Joined(swipe_->items, delimiter), overfill_);
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

std::string Simulator::CommandReplyLocked(std::string_view command) const
{
    if (commandReply_)
        return *commandReply_;
    if (EqualsIgnoringCase(command, "version"))
        return "TolvexSim " TOLVEX_VERSION_SHORT_TEXT;
    return "ERROR: unknown command '" + std::string(command) + "'";
}

TolvexStatus Simulator::SendCommand(const char *command, int32_t length, char *response,
                                    int32_t responseSize)
{
    // Never read past the command's own text, whatever length the caller claims.
    const size_t usable = command && length > 0 ? strnlen(command, static_cast<size_t>(length)) : 0;
    const std::string_view text(command ? command : "", usable);
    std::string reply;
    bool meantForSimulator = false;
    Fault fault;
    const TolvexStatus entered = Locked([&](Lock &) {
        fault =
            EnterReaderFunction("TolvexSendCommand", "TolvexSendCommand(" + QuotedForJournal(WithoutSecrets(text)) +
                                                         "," + std::to_string(length) + "," +
                                                         std::to_string(responseSize) + ")");
        if (fault.Fails())
            return fault.status;
        if (!response || responseSize <= 0)
            return TolvexStatus{TOLVEX_SIM_STATUS_BAD_ARGUMENT};
        if (length < 0) {
            reply = "ERROR: negative command length " + std::to_string(length);
            return TolvexStatus{TOLVEX_SIM_STATUS_BAD_ARGUMENT};
        }
        meantForSimulator = IsSimulatorCommand(text);
        if (!meantForSimulator)
            reply = CommandReplyLocked(text);
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
    if (fault.Fails() || !response || responseSize <= 0)
        return entered;
    // Run outside the lock, as from any other caller: "sim flush" or "sim reset" may wait.
    if (meantForSimulator)
        reply = RunControlCommand(*this, SimulatorCommandText(text)).text;
    if (fault.Writes()) {
        bool overfill = false;
        Locked([&](Lock &) {
            overfill = overfill_;
            return TolvexStatus{TOLVEX_SIM_STATUS_OK};
        });
        WriteText(response, static_cast<size_t>(responseSize), reply, overfill);
    }
    return entered;
}

TolvexStatus Simulator::GetPID(int32_t *productId)
{
    return ReportValue("TolvexGetPID", productId, productId_);
}

TolvexStatus Simulator::CardDataStateChangedNotify(CardDataStateNotifyFn notify)
{
    return Locked([&](Lock &) {
        const Fault fault = EnterReaderFunction("TolvexCardDataStateChangedNotify",
                                                std::string("TolvexCardDataStateChangedNotify(") +
                                                    (notify ? "fn" : "null") + ")");
        if (fault.Fails())
            return fault.status;
        if (fault.Writes())
            cardDataNotify_ = notify;
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

TolvexStatus Simulator::DeviceStateChangedNotify(DeviceStateNotifyFn notify)
{
    return Locked([&](Lock &) {
        const Fault fault = EnterReaderFunction("TolvexDeviceStateChangedNotify",
                                                std::string("TolvexDeviceStateChangedNotify(") +
                                                    (notify ? "fn" : "null") + ")");
        if (fault.Fails())
            return fault.status;
        if (fault.Writes())
            deviceNotify_ = notify;
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

// ---- control ----

void Simulator::ResetStateLocked()
{
    open_ = false;
    deviceState_ = TOLVEX_DEVICE_DISCONNECTED;
    cardDataState_ = TOLVEX_CARD_DATA_NOT_READY;
    swipe_.reset();
    reader_ = startupReader_;
    productId_ = kDefaultProductId;
    commandReply_.reset();
    faults_ = {};
    overfill_ = false;
    cardDataNotify_ = nullptr;
    deviceNotify_ = nullptr;
    journal_.Clear();
    notifyMode_ = TOLVEX_SIM_NOTIFY_ON_CALLER;
    holdLock_ = false;
    raised_.clear();
    queue_.clear();
    autopilotMs_ = 0;
    autopilotCard_ = 0;
    stormStateChanges_ = 0;
    stormSwipes_ = 0;
    stormStep_ = 0;
}

void Simulator::Reset()
{
    Locked([&](Lock &lock) {
        // Nothing new may start while the event thread finishes what it is delivering.
        autopilotMs_ = 0;
        stormStateChanges_ = 0;
        stormSwipes_ = 0;
        queue_.clear();
        cardDataNotify_ = nullptr;
        deviceNotify_ = nullptr;
        WaitForEventThreadLocked(lock);
        ResetStateLocked();
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

void Simulator::Flush()
{
    Locked([&](Lock &lock) {
        WaitForEventThreadLocked(lock);
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

TolvexStatus Simulator::SetNotifyMode(int32_t mode)
{
    if (mode != TOLVEX_SIM_NOTIFY_ON_CALLER && mode != TOLVEX_SIM_NOTIFY_ON_OWN_THREAD)
        return TOLVEX_SIM_STATUS_BAD_ARGUMENT;
    return Locked([&](Lock &) {
        notifyMode_ = mode;
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

void Simulator::SetHoldLockWhileNotifying(bool hold)
{
    Locked([&](Lock &) {
        holdLock_ = hold;
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

TolvexStatus Simulator::SetDeviceState(DeviceState state)
{
    if (!IsState(state))
        return TOLVEX_SIM_STATUS_BAD_ARGUMENT;
    return Locked([&](Lock &) {
        SetDeviceStateLocked(state);
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

TolvexStatus Simulator::SetCardDataState(CardDataState state)
{
    if (!IsState(state))
        return TOLVEX_SIM_STATUS_BAD_ARGUMENT;
    return Locked([&](Lock &) {
        SetCardDataStateLocked(state);
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

void Simulator::Swipe(CardSwipe swipe)
{
    Locked([&](Lock &) {
        SwipeLocked(std::move(swipe));
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

TolvexStatus Simulator::SwipeStripe(const Stripe &stripe)
{
    return Locked([&](Lock &) {
        if (deviceState_ != TOLVEX_DEVICE_CONNECTED)
            return TolvexStatus{TOLVEX_SIM_STATUS_REJECTED};
        SwipeLocked(reader_.Read(stripe));
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

TolvexStatus Simulator::SwipeSample(int32_t number)
{
    if (number < 1 || number > kSampleCardCount)
        return TOLVEX_SIM_STATUS_BAD_ARGUMENT;
    return Locked([&](Lock &) {
        SwipeSampleLocked(number);
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

SettingReply Simulator::ChangeReader(const std::function<SettingReply(SecureReader &)> &change)
{
    SettingReply reply{false, ""};
    Locked([&](Lock &) {
        reply = change(reader_);
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
    return reply;
}

void Simulator::SetProductId(int32_t productId)
{
    Locked([&](Lock &) {
        productId_ = productId;
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

void Simulator::SetCommandReply(std::optional<std::string> reply)
{
    Locked([&](Lock &) {
        commandReply_ = std::move(reply);
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

TolvexStatus Simulator::SetFault(std::string_view function, int32_t fault, TolvexStatus status)
{
    const size_t index = FaultIndex(function);
    if (index == kReaderFunctions.size() || fault < TOLVEX_SIM_FAULT_NONE ||
        fault > TOLVEX_SIM_FAULT_WRITE_NOTHING)
        return TOLVEX_SIM_STATUS_BAD_ARGUMENT;
    return Locked([&](Lock &) {
        faults_[index] = Fault{fault, fault == TOLVEX_SIM_FAULT_FAIL ? status : 0};
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

void Simulator::ClearFaults()
{
    Locked([&](Lock &) {
        faults_ = {};
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

void Simulator::SetOverfill(bool overfill)
{
    Locked([&](Lock &) {
        overfill_ = overfill;
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

TolvexStatus Simulator::SetAutopilot(int32_t intervalMs)
{
    if (intervalMs < 0)
        return TOLVEX_SIM_STATUS_BAD_ARGUMENT;
    return Locked([&](Lock &) {
        autopilotMs_ = intervalMs;
        nextAutopilotSwipe_ =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs);
        if (intervalMs > 0)
            EnsureEventThreadLocked();
        work_.notify_all();
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

TolvexStatus Simulator::StartStorm(int32_t stateChanges, int32_t swipes)
{
    if (stateChanges < 0 || swipes < 0)
        return TOLVEX_SIM_STATUS_BAD_ARGUMENT;
    return Locked([&](Lock &) {
        stormStateChanges_ += stateChanges;
        stormSwipes_ += swipes;
        EnsureEventThreadLocked();
        work_.notify_all();
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

int32_t Simulator::JournalCount()
{
    int32_t count = 0;
    Locked([&](Lock &) {
        count = static_cast<int32_t>(journal_.Count());
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
    return count;
}

std::optional<JournalEntry> Simulator::JournalAt(int32_t index)
{
    std::optional<JournalEntry> entry;
    Locked([&](Lock &) {
        if (index >= 0 && static_cast<size_t>(index) < journal_.Count())
            entry = journal_.At(static_cast<size_t>(index));
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
    return entry;
}

void Simulator::ClearJournal()
{
    Locked([&](Lock &) {
        journal_.Clear();
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
}

// ---- state changes and their notifications ----

void Simulator::SetDeviceStateLocked(DeviceState state, bool holdLock)
{
    if (state == deviceState_)
        return;
    deviceState_ = state;
    Raise(Subject::Device, state, holdLock);
}

void Simulator::SetCardDataStateLocked(CardDataState state, bool holdLock)
{
    if (state == cardDataState_)
        return;
    cardDataState_ = state;
    Raise(Subject::CardData, state, holdLock);
}

void Simulator::SwipeLocked(CardSwipe swipe, bool holdLock)
{
    swipe_ = std::move(swipe);
    cardDataState_ = TOLVEX_CARD_DATA_READY;
    // Every swipe is news, even when the previous one is still waiting to be read.
    Raise(Subject::CardData, TOLVEX_CARD_DATA_READY, holdLock);
}

void Simulator::SwipeSampleLocked(int number, bool holdLock)
{
    SwipeLocked(reader_.Read(SampleStripe(number)), holdLock);
}

void Simulator::Raise(Subject subject, int32_t state, bool holdLock)
{
    raised_.push_back({subject, state, holdLock});
}

void Simulator::DeliverRaised(Lock &lock)
{
    // Taken out first: calls made from inside these notifications raise and deliver their own.
    std::vector<Notification> raised;
    raised.swap(raised_);
    for (const Notification &notification : raised) {
        if (notifyMode_ == TOLVEX_SIM_NOTIFY_ON_OWN_THREAD) {
            if (stopping_)
                continue;
            EnsureEventThreadLocked();
            queue_.push_back(notification);
            work_.notify_all();
        } else {
            Deliver(lock, notification);
        }
    }
}

void Simulator::Deliver(Lock &lock, const Notification &notification)
{
    const CardDataStateNotifyFn cardDataNotify = cardDataNotify_;
    const DeviceStateNotifyFn deviceNotify = deviceNotify_;
    if (notification.subject == Subject::CardData ? !cardDataNotify : !deviceNotify)
        return;
    const auto call = [&] {
        ++t_notificationDepth;
        if (notification.subject == Subject::CardData)
            cardDataNotify(notification.state);
        else
            deviceNotify(notification.state);
        --t_notificationDepth;
    };
    if (notification.holdLock || holdLock_) {
        call();
        return;
    }
    lock.unlock();
    call();
    lock.lock();
}

// ---- the event thread ----

bool Simulator::EventThreadIdleLocked() const
{
    return queue_.empty() && stormStateChanges_ == 0 && stormSwipes_ == 0 && !eventThreadBusy_;
}

void Simulator::WaitForEventThreadLocked(Lock &lock)
{
    if (t_notificationDepth > 0 || std::this_thread::get_id() == eventThreadId_)
        return;
    idle_.wait(lock, [&] { return EventThreadIdleLocked() || stopping_; });
}

void Simulator::EnsureEventThreadLocked()
{
    if (eventThread_.joinable() || stopping_)
        return;
    KeepLibraryLoaded();
    eventThread_ = std::thread(&Simulator::EventLoop, this);
    eventThreadId_ = eventThread_.get_id();
}

void Simulator::EventLoop()
{
    Lock lock(mutex_);
    while (!stopping_) {
        eventThreadBusy_ = true;
        if (!queue_.empty()) {
            const Notification notification = queue_.front();
            queue_.pop_front();
            Deliver(lock, notification);
        } else if (stormStateChanges_ > 0 || stormSwipes_ > 0) {
            StormStepLocked();
            DeliverRaised(lock);
        } else if (AutopilotActiveLocked() &&
                   std::chrono::steady_clock::now() >= nextAutopilotSwipe_) {
            // A reader that is not connected reads no card: the autopilot skips its turn.
            if (deviceState_ == TOLVEX_DEVICE_CONNECTED) {
                autopilotCard_ = autopilotCard_ % kSampleCardCount + 1;
                SwipeSampleLocked(autopilotCard_);
            }
            nextAutopilotSwipe_ =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(autopilotMs_);
            DeliverRaised(lock);
        } else {
            eventThreadBusy_ = false;
            idle_.notify_all();
            // A copy: the wait reads its deadline again after letting go of the lock.
            const std::chrono::steady_clock::time_point due = nextAutopilotSwipe_;
            if (AutopilotActiveLocked())
                work_.wait_until(lock, due);
            else
                work_.wait(lock);
            continue;
        }
        eventThreadBusy_ = false;
        idle_.notify_all();
        // A storm keeps this thread busy; let callers in between its steps, or they would wait
        // (Reset included) until it is over.
        if (lockWaiters_ > 0) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
    }
    eventThreadBusy_ = false;
    idle_.notify_all();
}

void Simulator::StormStepLocked()
{
    // State changes and swipes take turns while both last; every other pair holds the lock.
    const int32_t step = stormStep_++;
    const bool holdLock = (step / 2) % 2 == 1;
    if (stormStateChanges_ > 0 && (stormSwipes_ == 0 || step % 2 == 0)) {
        --stormStateChanges_;
        SetDeviceStateLocked(deviceState_ == TOLVEX_DEVICE_CONNECTED ? TOLVEX_DEVICE_DISCONNECTED
                                                                     : TOLVEX_DEVICE_CONNECTED,
                             holdLock);
    } else {
        --stormSwipes_;
        SwipeSampleLocked(stormSwipes_ % kSampleCardCount + 1, holdLock);
    }
}

void Simulator::StopEventThread()
{
    Locked([&](Lock &) {
        stopping_ = true;
        queue_.clear();
        work_.notify_all();
        return TolvexStatus{TOLVEX_SIM_STATUS_OK};
    });
    if (eventThread_.joinable() && std::this_thread::get_id() != eventThreadId_)
        eventThread_.join();
}

} // namespace tolvexsim

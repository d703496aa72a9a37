// What the simulator's tests share: a fixture that resets the simulator, short ways to run its
// text commands and the reader's command call, and a recorder for its notifications.
#pragma once

#include "TolvexSim.h"
#include "TolvexText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct ControlResult
{
    TolvexStatus status;
    std::string reply;
};

inline ControlResult Control(const std::string &command)
{
    char reply[4096] = {};
    const TolvexStatus status = TolvexSimControl(command.c_str(), reply, sizeof reply);
    return {status, reply};
}

// The reader's command call with the demo's 260-byte, zero-filled response buffer.
inline ControlResult SendCommand(const std::string &command)
{
    char response[260] = {};
    const TolvexStatus status =
        TolvexSendCommand(command.c_str(), static_cast<int32_t>(command.size()), response, sizeof response);
    return {status, response};
}

inline std::vector<std::string> JournalTexts()
{
    std::vector<std::string> texts;
    for (int32_t i = 0; i < TolvexSimJournalCount(); ++i) {
        char text[512] = {};
        TolvexSimJournalEntry(i, text, sizeof text);
        texts.push_back(text);
    }
    return texts;
}

inline TolvexCardData ReadRecord()
{
    TolvexCardData record;
    std::memset(&record, 0, sizeof record);
    EXPECT_EQ(TolvexGetCardData(&record), 0);
    return record;
}

inline std::string ReadCardText(const char *delimiter)
{
    char text[TOLVEX_CARD_TEXT_SIZE] = {};
    EXPECT_EQ(TolvexGetCardDataStr(text, delimiter), 0);
    return text;
}

// One notification as the registered function saw it.
struct Notified
{
    int32_t state;
    uint64_t thread;
    bool operator==(const Notified &other) const { return state == other.state && thread == other.thread; }
};

// The notification functions have no context, so they report to this one recorder. A test may
// give it something to do from inside each notification.
class NotificationRecorder
{
public:
    static NotificationRecorder &Instance()
    {
        static NotificationRecorder recorder;
        return recorder;
    }

    // Registers both functions with the library.
    void Register()
    {
        TolvexDeviceStateChangedNotify(&OnDeviceState);
        TolvexCardDataStateChangedNotify(&OnCardDataState);
    }

    void Clear()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        device_.clear();
        cardData_.clear();
        onCardData_ = nullptr;
        onDevice_ = nullptr;
    }

    void OnCardData(std::function<void(CardDataState)> action) { onCardData_ = std::move(action); }
    void OnDevice(std::function<void(DeviceState)> action) { onDevice_ = std::move(action); }

    std::vector<Notified> Device()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return device_;
    }
    std::vector<Notified> CardData()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return cardData_;
    }

    // Waits for `count` card-data notifications; gives up after a generous while, so that a
    // simulator that never notifies fails the test instead of hanging it.
    bool WaitForCardData(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return cardData_.size() >= count; });
    }

private:
    static void TOLVEX_CALL OnDeviceState(DeviceState state)
    {
        Instance().Record(Instance().device_, Instance().onDevice_, state);
    }
    static void TOLVEX_CALL OnCardDataState(CardDataState state)
    {
        Instance().Record(Instance().cardData_, Instance().onCardData_, state);
    }

    void Record(std::vector<Notified> &into, const std::function<void(int32_t)> &action, int32_t state)
    {
        if (action)
            action(state);
        std::lock_guard<std::mutex> guard(mutex_);
        into.push_back({state, TolvexSimCurrentThread()});
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Notified> device_;
    std::vector<Notified> cardData_;
    std::function<void(CardDataState)> onCardData_;
    std::function<void(DeviceState)> onDevice_;
};

class SimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TolvexSimReset();
        NotificationRecorder::Instance().Clear();
    }
    void TearDown() override
    {
        TolvexSimReset();
        NotificationRecorder::Instance().Clear();
    }

    NotificationRecorder &recorder = NotificationRecorder::Instance();
    const uint64_t testThread = TolvexSimCurrentThread();
};

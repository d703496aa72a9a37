// The simulated device itself: open or not, its connection and card-data states, the last swipe,
// its product id, its replies to reader commands and its secure reading head. No threads and no
// lock: the simulator calls it under its own. Every change that a program would be told of is
// kept as a StateChange until the simulator takes it to notify.
#pragma once

#include "SampleCards.h"
#include "SecureReader.h"
#include "Tolvex.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvexsim {

constexpr int32_t kDefaultProductId = 0x2A11;

struct StateChange
{
    enum class Subject
    {
        Device,
        CardData
    } subject;
    int32_t state;
};

class DeviceModel
{
public:
    // `startupReader` is the reading head as the device powers on, which Reset returns to.
    explicit DeviceModel(const SecureReader &startupReader);

    bool IsOpen() const { return open_; }
    DeviceState Device() const { return deviceState_; }
    CardDataState CardData() const { return cardDataState_; }
    const std::optional<CardSwipe> &LastSwipe() const { return swipe_; }
    int32_t ProductId() const { return productId_; }
    bool Overfills() const { return overfill_; }
    // The reply to a reader command not meant for the simulator.
    std::string CommandReply(std::string_view command) const;
    std::string DescribeKeys() const { return reader_.DescribeKeys(); }

    void Open();
    void Close();
    void ClearSwipe();
    void SetDeviceState(DeviceState state);
    void SetCardDataState(CardDataState state);
    void ToggleConnection();
    // Every swipe is news, even when the previous one is still waiting to be read.
    void LoadSwipe(CardSwipe swipe);
    void SwipeStripe(const Stripe &stripe);
    void SetProductId(int32_t productId) { productId_ = productId; }
    // nullopt restores the canned replies.
    void SetCommandReply(std::optional<std::string> reply) { commandReply_ = std::move(reply); }
    void SetOverfill(bool overfill) { overfill_ = overfill; }
    // A reader that is not connected reads no card passing its head.
    bool ReadsCards() const { return deviceState_ == TOLVEX_DEVICE_CONNECTED; }
    // The reading head, for its security and DUKPT settings, which apply from the next swipe.
    SecureReader &Reader() { return reader_; }
    // Back to power-on; what it changes is not news (nobody is registered any more).
    void Reset();

    // The changes made since the last call, oldest first.
    std::vector<StateChange> TakeChanges();

private:
    SecureReader startupReader_;
    SecureReader reader_;
    bool open_ = false;
    DeviceState deviceState_ = TOLVEX_DEVICE_DISCONNECTED;
    CardDataState cardDataState_ = TOLVEX_CARD_DATA_NOT_READY;
    std::optional<CardSwipe> swipe_;
    int32_t productId_ = kDefaultProductId;
    std::optional<std::string> commandReply_;
    bool overfill_ = false;
    std::vector<StateChange> changes_;
};

} // namespace tolvexsim

#include "DeviceModel.h"

#include "TextHelpers.h"
#include "TolvexReaderFacts.h"
#include "TolvexVersion.h"

namespace tolvexsim {

// Two separate copies, so settings changed through Reader() leave the startup head as it was.
DeviceModel::DeviceModel(const SecureReader &startupReader)
    : startupReader_(startupReader), reader_(startupReader)
{}

std::string DeviceModel::CommandReply(std::string_view command) const
{
    if (commandReply_)
        return *commandReply_;
    if (tolvex::EqualsIgnoringCase(command, "version"))
        return "TolvexSim " TOLVEX_VERSION_SHORT_TEXT;
    // A reader that is not connected has no settings to tell: a host reads this reply as "not
    // connected", not as a setting.
    if (tolvex::EqualsIgnoringCase(command, TOLVEX_CONFIG_QUERY))
        return deviceState_ == TOLVEX_DEVICE_CONNECTED ? reader_.Configuration()
                                                       : "ERROR: the reader is not connected";
    return "ERROR: unknown command " + tolvex::QuotedWord(command);
}

void DeviceModel::Open()
{
    open_ = true;
    SetDeviceState(TOLVEX_DEVICE_CONNECTED);
}

void DeviceModel::Close()
{
    open_ = false;
    SetDeviceState(TOLVEX_DEVICE_DISCONNECTED);
}

void DeviceModel::ClearSwipe()
{
    swipe_.reset();
    SetCardDataState(TOLVEX_CARD_DATA_NOT_READY);
}

void DeviceModel::SetDeviceState(DeviceState state)
{
    if (state == deviceState_)
        return;
    deviceState_ = state;
    changes_.push_back({StateChange::Subject::Device, state});
}

void DeviceModel::SetCardDataState(CardDataState state)
{
    if (state == cardDataState_)
        return;
    cardDataState_ = state;
    changes_.push_back({StateChange::Subject::CardData, state});
}

void DeviceModel::ToggleConnection()
{
    SetDeviceState(deviceState_ == TOLVEX_DEVICE_CONNECTED ? TOLVEX_DEVICE_DISCONNECTED
                                                           : TOLVEX_DEVICE_CONNECTED);
}

void DeviceModel::LoadSwipe(CardSwipe swipe)
{
    swipe_ = std::move(swipe);
    cardDataState_ = TOLVEX_CARD_DATA_READY;
    changes_.push_back({StateChange::Subject::CardData, TOLVEX_CARD_DATA_READY});
}

void DeviceModel::SwipeStripe(const Stripe &stripe)
{
    LoadSwipe(reader_.Read(stripe));
}

// Replaces the whole model, so changes not yet taken are dropped too. The new model is built from
// startupReader_ before the assignment overwrites it.
void DeviceModel::Reset()
{
    *this = DeviceModel(startupReader_);
}

std::vector<StateChange> DeviceModel::TakeChanges()
{
    std::vector<StateChange> changes;
    changes.swap(changes_);
    return changes;
}

} // namespace tolvexsim

#include "ReaderFunctionCalls.h"

#include "TextHelpers.h"

#include <cstring>

namespace tolvexsim {
namespace {

constexpr char kOverfillPadding = '#';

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
    if (!overfill) {
        tolvex::CopyBounded(buffer, size, text);
        return;
    }
    text.resize(size, kOverfillPadding);
    std::memcpy(buffer, text.data(), size);
}

} // namespace

Fault ReaderFunctionCalls::Enter(ReaderFunction function, std::string entry)
{
    parts_.journal.Add(std::move(entry));
    return parts_.faults.For(function);
}

template <class Model, class Replay>
TolvexStatus ReaderFunctionCalls::Call(ReaderFunction function, std::string entry, Model model, Replay replay,
                                       bool toSimulator)
{
    std::shared_ptr<replay::SessionReplay> replaying;
    Fault fault;
    bool unusable = false;
    const std::optional<TolvexStatus> modelled =
        parts_.Locked([&](SimLock &lock) -> std::optional<TolvexStatus> {
            fault = Enter(function, std::move(entry));
            if (!toSimulator && parts_.replay.AnswersLocked()) {
                replaying = parts_.replay.CurrentLocked();
                unusable = parts_.replay.UnusableLocked();
                return std::nullopt;
            }
            if (fault.Fails())
                return fault.status;
            return model(lock, fault);
        });
    if (unusable)
        return TOLVEX_SIM_STATUS_REPLAY_UNUSABLE;
    if (modelled)
        return *modelled;
    const TolvexStatus status = replay(*replaying, fault.Writes() && !fault.Fails());
    return fault.Fails() ? fault.status : status;
}

TolvexStatus ReaderFunctionCalls::OpenDevice(const char *deviceName)
{
    return Call(
        ReaderFunction::OpenDevice,
        std::string(ReaderFunctionName(ReaderFunction::OpenDevice)) + "(" + QuotedForJournal(deviceName) +
            ")",
        [&](SimLock &, const Fault &) {
            parts_.model.Open();
            parts_.eventThread.DeviceOpened();
            return TolvexStatus{TOLVEX_SIM_STATUS_OK};
        },
        [&](replay::SessionReplay &replay, bool) { return replay.OpenDevice(deviceName); });
}

TolvexStatus ReaderFunctionCalls::CloseDevice()
{
    return Call(
        ReaderFunction::CloseDevice, std::string(ReaderFunctionName(ReaderFunction::CloseDevice)),
        [&](SimLock &, const Fault &) {
            parts_.model.Close();
            return TolvexStatus{TOLVEX_SIM_STATUS_OK};
        },
        [&](replay::SessionReplay &replay, bool) { return replay.CloseDevice(); });
}

TolvexStatus ReaderFunctionCalls::ClearBuffer()
{
    return Call(
        ReaderFunction::ClearBuffer, std::string(ReaderFunctionName(ReaderFunction::ClearBuffer)),
        [&](SimLock &, const Fault &) {
            parts_.model.ClearSwipe();
            return TolvexStatus{TOLVEX_SIM_STATUS_OK};
        },
        [&](replay::SessionReplay &replay, bool) { return replay.ClearBuffer(); });
}

template <class Read, class Replayed>
TolvexStatus ReaderFunctionCalls::Report(ReaderFunction function, int32_t *out, Read read, Replayed replayed)
{
    return Call(
        function, std::string(ReaderFunctionName(function)),
        [&](SimLock &, const Fault &fault) {
            if (!out)
                return TolvexStatus{TOLVEX_SIM_STATUS_BAD_ARGUMENT};
            if (fault.Writes())
                *out = read();
            return TolvexStatus{TOLVEX_SIM_STATUS_OK};
        },
        [&](replay::SessionReplay &replay, bool writes) {
            int32_t unwritten = 0;
            return (replay.*replayed)(writes || !out ? out : &unwritten);
        });
}

TolvexStatus ReaderFunctionCalls::GetDeviceState(DeviceState *state)
{
    return Report(
        ReaderFunction::GetDeviceState, state, [&] { return parts_.model.Device(); },
        &replay::SessionReplay::GetDeviceState);
}

TolvexStatus ReaderFunctionCalls::GetCardDataState(CardDataState *state)
{
    return Report(
        ReaderFunction::GetCardDataState, state, [&] { return parts_.model.CardData(); },
        &replay::SessionReplay::GetCardDataState);
}

TolvexStatus ReaderFunctionCalls::GetPID(int32_t *productId)
{
    return Report(
        ReaderFunction::GetPID, productId, [&] { return parts_.model.ProductId(); },
        &replay::SessionReplay::GetPID);
}

TolvexStatus ReaderFunctionCalls::GetCardData(TolvexCardData *cardData)
{
    return Call(
        ReaderFunction::GetCardData, std::string(ReaderFunctionName(ReaderFunction::GetCardData)),
        [&](SimLock &, const Fault &fault) {
            if (!cardData)
                return TolvexStatus{TOLVEX_SIM_STATUS_BAD_ARGUMENT};
            if (!parts_.model.LastSwipe())
                return TolvexStatus{TOLVEX_SIM_STATUS_NO_CARD_DATA};
            if (fault.Writes())
                std::memcpy(cardData, &parts_.model.LastSwipe()->record, sizeof *cardData);
            return TolvexStatus{TOLVEX_SIM_STATUS_OK};
        },
        [&](replay::SessionReplay &replay, bool writes) {
            TolvexCardData unwritten{};
            return replay.GetCardData(writes || !cardData ? cardData : &unwritten);
        });
}

TolvexStatus ReaderFunctionCalls::GetCardDataStr(char *buffer, const char *delimiter)
{
    return Call(
        ReaderFunction::GetCardDataStr,
        std::string(ReaderFunctionName(ReaderFunction::GetCardDataStr)) + "(" + QuotedForJournal(delimiter) +
            ")",
        [&](SimLock &, const Fault &fault) {
            if (!buffer)
                return TolvexStatus{TOLVEX_SIM_STATUS_BAD_ARGUMENT};
            if (!parts_.model.LastSwipe())
                return TolvexStatus{TOLVEX_SIM_STATUS_NO_CARD_DATA};
            if (fault.Writes())
                WriteText(buffer, TOLVEX_CARD_TEXT_SIZE, Joined(parts_.model.LastSwipe()->items, delimiter),
                          parts_.model.Overfills());
            return TolvexStatus{TOLVEX_SIM_STATUS_OK};
        },
        [&](replay::SessionReplay &replay, bool writes) {
            std::vector<char> unwritten(writes || !buffer ? 0 : TOLVEX_CARD_TEXT_SIZE);
            return replay.GetCardDataStr(writes || !buffer ? buffer : unwritten.data(), delimiter);
        });
}

TolvexStatus ReaderFunctionCalls::SendCommand(const char *command, int32_t length, char *response,
                                              int32_t responseSize)
{
    // Never read past the command's own text, whatever length the caller claims.
    const size_t usable = command && length > 0 ? strnlen(command, static_cast<size_t>(length)) : 0;
    const std::string_view text(command ? command : "", usable);
    const std::optional<std::string_view> simulatorCommand = SimulatorCommandIn(text);
    const std::optional<ParsedCommand> parsed =
        simulatorCommand ? std::optional<ParsedCommand>(ParseCommand(*simulatorCommand)) : std::nullopt;
    const std::string journalled =
        parsed && parsed->carriesKey ? "sim " + parsed->keyword + " <key not journalled>" : std::string(text);
    // A replay is turned on, off and asked after on the reader's channel even while one answers it.
    const bool replayCommand = parsed && parsed->keyword == "replay";
    return Call(
        ReaderFunction::SendCommand,
        std::string(ReaderFunctionName(ReaderFunction::SendCommand)) + "(" + QuotedForJournal(journalled) +
            "," + std::to_string(length) + "," + std::to_string(responseSize) + ")",
        [&](SimLock &lock, const Fault &fault) {
            if (!response || responseSize <= 0)
                return TolvexStatus{TOLVEX_SIM_STATUS_BAD_ARGUMENT};
            TolvexStatus status = TOLVEX_SIM_STATUS_OK;
            std::string reply;
            if (length < 0) {
                reply = "ERROR: negative command length " + std::to_string(length);
                status = TOLVEX_SIM_STATUS_BAD_ARGUMENT;
            } else if (!parsed) {
                reply = parts_.model.CommandReply(text);
            } else if (!parsed->command) {
                reply = parsed->error;
            } else {
                reply = commands_.CarryOutLocked(lock, *parsed->command).text;
            }
            if (fault.Writes())
                WriteText(response, static_cast<size_t>(responseSize), reply, parts_.model.Overfills());
            return status;
        },
        [&](replay::SessionReplay &replay, bool writes) {
            std::vector<char> unwritten(
                writes || !response || responseSize <= 0 ? 0 : static_cast<size_t>(responseSize));
            return replay.SendCommand(
                command, length, writes || unwritten.empty() ? response : unwritten.data(), responseSize);
        },
        replayCommand);
}

TolvexStatus ReaderFunctionCalls::CardDataStateChangedNotify(CardDataStateNotifyFn notify)
{
    const ReaderFunction function = ReaderFunction::CardDataStateChangedNotify;
    return Call(
        function, std::string(ReaderFunctionName(function)) + "(" + (notify ? "fn" : "null") + ")",
        [&](SimLock &, const Fault &fault) {
            if (fault.Writes())
                parts_.notifier.RegisterCardData(notify);
            return TolvexStatus{TOLVEX_SIM_STATUS_OK};
        },
        [&](replay::SessionReplay &replay, bool writes) {
            return writes ? replay.CardDataStateChangedNotify(notify)
                          : replay.RegistrationNotKept(function, notify != nullptr);
        });
}

TolvexStatus ReaderFunctionCalls::DeviceStateChangedNotify(DeviceStateNotifyFn notify)
{
    const ReaderFunction function = ReaderFunction::DeviceStateChangedNotify;
    return Call(
        function, std::string(ReaderFunctionName(function)) + "(" + (notify ? "fn" : "null") + ")",
        [&](SimLock &, const Fault &fault) {
            if (fault.Writes())
                parts_.notifier.RegisterDevice(notify);
            return TolvexStatus{TOLVEX_SIM_STATUS_OK};
        },
        [&](replay::SessionReplay &replay, bool writes) {
            return writes ? replay.DeviceStateChangedNotify(notify)
                          : replay.RegistrationNotKept(function, notify != nullptr);
        });
}

} // namespace tolvexsim

#include "SessionReplay.h"

#include "TextHelpers.h"
#include "TolvexSim.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace tolvexsim::replay {
namespace {

using tolvex::CopyBounded;
using tolvex::Quoted;
using tolvexrec::NotificationKind;
using tolvexrec::ReaderFunction;

// A key for command digests shorter than this is refused, as the recording refuses it.
constexpr size_t kShortestKey = 16;

std::optional<std::string> ReadKey(const std::string &path, std::string &error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "the key file " + Quoted(path, '"', 200) + " cannot be read";
        return std::nullopt;
    }
    std::string key{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (!key.empty() && key.back() == '\n')
        key.pop_back();
    if (!key.empty() && key.back() == '\r')
        key.pop_back();
    if (key.size() < kShortestKey) {
        error = "the key file " + Quoted(path, '"', 200) + " holds fewer than 16 bytes";
        return std::nullopt;
    }
    return key;
}

} // namespace

std::unique_ptr<SessionReplay> SessionReplay::Load(const ReplayRequest &request, Note note,
                                                   std::FILE *problems, std::string &error)
{
    std::string key;
    if (!request.keyFile.empty()) {
        const std::optional<std::string> read = ReadKey(request.keyFile, error);
        if (!read)
            return nullptr;
        key = *read;
    }
    const std::unique_ptr<tolvexrec::SessionReader> reader =
        tolvexrec::SessionReader::Open(request.path, error);
    if (!reader)
        return nullptr;
    std::vector<tolvexrec::SessionEvent> events;
    while (std::optional<tolvexrec::SessionEvent> event = reader->Next()) {
        if (const auto *end = std::get_if<tolvexrec::EndEvent>(&*event);
            end && (end->sizeCapReached || end->writeError))
            std::fprintf(problems,
                         "TolvexSim: replay: the session %s lacks events the recording could not write (%s); "
                         "it is served as far as it goes\n",
                         Quoted(request.path, '"', 200).c_str(),
                         end->sizeCapReached
                             ? (std::to_string(end->dropped) + " dropped at its size cap").c_str()
                             : "a write error");
        events.push_back(std::move(*event));
    }
    if (!reader->Error().empty()) {
        error = reader->Error();
        return nullptr;
    }
    std::unique_ptr<SessionReplay> replay =
        FromEvents(std::move(events), request.options, std::move(key), std::move(note), problems, error);
    if (replay && !reader->Complete()) {
        replay->engine_.MarkIncomplete();
        std::fprintf(problems,
                     "TolvexSim: replay: the session %s has no end record: it is incomplete (the recording "
                     "did not finish); it is served as far as it goes\n",
                     Quoted(request.path, '"', 200).c_str());
        std::fflush(problems);
    }
    return replay;
}

std::unique_ptr<SessionReplay> SessionReplay::FromEvents(std::vector<tolvexrec::SessionEvent> events,
                                                         ReplayOptions options, std::string key, Note note,
                                                         std::FILE *problems, std::string &error)
{
    std::optional<ReplayPlan> plan = PlanReplay(std::move(events), error);
    if (!plan)
        return nullptr;
    return std::unique_ptr<SessionReplay>(
        new SessionReplay(std::move(*plan), options, std::move(key), std::move(note), problems));
}

SessionReplay::SessionReplay(ReplayPlan plan, ReplayOptions options, std::string key, Note note,
                             std::FILE *problems)
    : note_(note), engine_(std::move(plan), options, std::move(key), std::move(note), problems)
{}

SessionReplay::~SessionReplay() = default;

void SessionReplay::Stop()
{
    engine_.Stop();
}

std::string SessionReplay::Status()
{
    return engine_.Status();
}

// ---- the reader functions ----

TolvexStatus SessionReplay::RecordedStatus(const ProgramCall &inputs)
{
    const CallMatch match = engine_.Serve(inputs);
    engine_.Complete(match);
    if (const std::optional<TolvexStatus> refused = engine_.RefusalOf(match))
        return *refused;
    return match.step ? match.step->call.status : TOLVEX_SIM_STATUS_OK;
}

TolvexStatus SessionReplay::StateQuery(ReaderFunction function, int32_t *out,
                                       std::optional<int32_t> ReachedState::*followValue)
{
    const CallMatch match = engine_.Serve({function, !out, {}, {}, {}});
    engine_.Complete(match);
    if (const std::optional<TolvexStatus> refused = engine_.RefusalOf(match))
        return *refused;
    if (match.step) {
        if (out && match.step->call.value)
            *out = *match.step->call.value;
        return match.step->call.status;
    }
    if (!out)
        return TOLVEX_SIM_STATUS_BAD_ARGUMENT;
    *out = engine_.ReadState([&](const ReachedState &state) { return (state.*followValue).value_or(0); });
    return TOLVEX_SIM_STATUS_OK;
}

TolvexStatus SessionReplay::OpenDevice(const char *deviceName)
{
    return RecordedStatus({ReaderFunction::OpenDevice,
                           !deviceName,
                           deviceName ? std::optional<std::string>(deviceName) : std::nullopt,
                           {},
                           {}});
}

TolvexStatus SessionReplay::CloseDevice()
{
    return RecordedStatus({ReaderFunction::CloseDevice, false, {}, {}, {}});
}

TolvexStatus SessionReplay::ClearBuffer()
{
    return RecordedStatus({ReaderFunction::ClearBuffer, false, {}, {}, {}});
}

TolvexStatus SessionReplay::GetDeviceState(DeviceState *state)
{
    return StateQuery(ReaderFunction::GetDeviceState, state, &ReachedState::device);
}

TolvexStatus SessionReplay::GetCardDataState(CardDataState *state)
{
    return StateQuery(ReaderFunction::GetCardDataState, state, &ReachedState::cardData);
}

TolvexStatus SessionReplay::GetPID(int32_t *productId)
{
    return StateQuery(ReaderFunction::GetPID, productId, &ReachedState::productId);
}

TolvexStatus SessionReplay::GetCardData(TolvexCardData *cardData)
{
    const CallMatch match = engine_.Serve({ReaderFunction::GetCardData, !cardData, {}, {}, {}});
    engine_.Complete(match);
    if (const std::optional<TolvexStatus> refused = engine_.RefusalOf(match))
        return *refused;
    std::shared_ptr<const TolvexCardData> record;
    TolvexStatus status = TOLVEX_SIM_STATUS_OK;
    if (match.step) {
        record = match.step->call.record;
        status = match.step->call.status;
    } else {
        record = engine_.ReadState([](const ReachedState &state) { return state.record; });
        status = record ? TOLVEX_SIM_STATUS_OK : TOLVEX_SIM_STATUS_NO_CARD_DATA;
    }
    if (cardData && record && status == TOLVEX_SIM_STATUS_OK)
        *cardData = *record;
    return status;
}

TolvexStatus SessionReplay::GetCardDataStr(char *buffer, const char *delimiter)
{
    const CallMatch match = engine_.Serve({ReaderFunction::GetCardDataStr,
                                           !buffer || !delimiter,
                                           delimiter ? std::optional<std::string>(delimiter) : std::nullopt,
                                           {},
                                           {}});
    engine_.Complete(match);
    if (const std::optional<TolvexStatus> refused = engine_.RefusalOf(match))
        return *refused;
    std::optional<std::string> text;
    TolvexStatus status = TOLVEX_SIM_STATUS_OK;
    if (match.step) {
        text = match.step->call.cardText;
        status = match.step->call.status;
    } else {
        if (delimiter)
            text = engine_.ReadState([&](const ReachedState &state) { return state.TextFor(delimiter); });
        status = text ? TOLVEX_SIM_STATUS_OK : TOLVEX_SIM_STATUS_NO_CARD_DATA;
    }
    if (buffer && text && status == TOLVEX_SIM_STATUS_OK)
        CopyBounded(buffer, TOLVEX_CARD_TEXT_SIZE, *text);
    return status;
}

TolvexStatus SessionReplay::SendCommand(const char *command, int32_t length, char *response,
                                        int32_t responseSize)
{
    const size_t usable = command && length > 0 ? strnlen(command, static_cast<size_t>(length)) : 0;
    const std::optional<std::string> bytes =
        command ? std::optional<std::string>(std::string(command, usable)) : std::nullopt;
    const CallMatch match =
        engine_.Serve({ReaderFunction::SendCommand, !command || !response, {}, bytes, {}});
    engine_.Complete(match);
    if (const std::optional<TolvexStatus> refused = engine_.RefusalOf(match))
        return *refused;
    std::optional<tolvexrec::ProtectedText> reply;
    TolvexStatus status = TOLVEX_SIM_STATUS_OK;
    if (match.step) {
        reply = match.step->call.reply;
        status = match.step->call.status;
    } else {
        if (bytes)
            reply = engine_.ReadState(
                [&](const ReachedState &state) { return state.ReplyTo(*bytes, engine_.Key()); });
        if (!reply)
            return TOLVEX_SIM_STATUS_REPLAY_DEPARTED;
    }
    if (response && responseSize > 0 && reply && status == TOLVEX_SIM_STATUS_OK) {
        if (!reply->text)
            note_("replay: the reply to TolvexSendCommand was recorded without its text, so it comes back "
                  "empty");
        CopyBounded(response, static_cast<size_t>(responseSize), reply->text.value_or(""));
    }
    return status;
}

TolvexStatus SessionReplay::RegisterNotify(ReaderFunction function, NotificationKind kind,
                                           StateNotifyFn notify)
{
    engine_.SetNotify(kind, notify);
    return RegistrationNotKept(function, notify != nullptr);
}

TolvexStatus SessionReplay::RegistrationNotKept(ReaderFunction registration, bool functionGiven)
{
    return RecordedStatus({registration, false, {}, {}, functionGiven});
}

TolvexStatus SessionReplay::CardDataStateChangedNotify(CardDataStateNotifyFn notify)
{
    return RegisterNotify(ReaderFunction::CardDataStateChangedNotify, NotificationKind::CardDataState,
                          notify);
}

TolvexStatus SessionReplay::DeviceStateChangedNotify(DeviceStateNotifyFn notify)
{
    return RegisterNotify(ReaderFunction::DeviceStateChangedNotify, NotificationKind::DeviceState, notify);
}

} // namespace tolvexsim::replay

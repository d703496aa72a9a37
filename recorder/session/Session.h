// A recorded session of the reader library: every call a program made, with its inputs, outputs,
// status, thread, start time and duration, and every notification the library raised. Stored as
// JSON Lines, one event per line after a header line that names the format and its version:
//
//   {"format":"tolvex-session","version":1,"commands":"hash","target":"/opt/reader/libTolvex.so"}
//   {"seq":1,"t":12,"thread":1,"call":"TolvexOpenDevice","dur":40,"status":0,"name":""}
//   {"seq":2,"t":31,"thread":1,"notify":"device","state":1}
//
// Card records hold the reader's masked and encrypted fields only; commands and replies hold their
// length and SHA-256, and their text only when the recording was told to keep it.
#pragma once

#include "Tolvex.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvexrec {

constexpr std::string_view kSessionFormat = "tolvex-session";
constexpr int64_t kSessionVersion = 1;

// The eleven reader functions, in the order of Tolvex.h.
enum class ReaderFunction
{
    OpenDevice,
    CloseDevice,
    ClearBuffer,
    GetDeviceState,
    GetCardDataState,
    GetCardData,
    GetCardDataStr,
    SendCommand,
    GetPID,
    CardDataStateChangedNotify,
    DeviceStateChangedNotify
};
std::string_view ReaderFunctionName(ReaderFunction function);
std::optional<ReaderFunction> ReaderFunctionNamed(std::string_view name);

// A command or a reply: its length and digest always, its text when the recording kept it.
struct SecretText
{
    int64_t length = 0;
    std::string sha256;
    std::optional<std::string> text;
};
SecretText DescribeText(std::string_view text, bool keepText);

struct SessionHeader
{
    int64_t version = kSessionVersion;
    bool commandsAsText = false;
    std::string target;
};

// One call, as it came back. Inputs and outputs are present only for the functions that have them;
// `nullArgument` says the program passed a null pointer where the function wanted memory.
struct CallEvent
{
    int64_t seq = 0;
    int64_t startMicros = 0;
    int64_t durationMicros = 0;
    int64_t thread = 0;
    ReaderFunction function = ReaderFunction::OpenDevice;
    int32_t status = 0;
    bool nullArgument = false;

    std::optional<std::string> deviceName;        // TolvexOpenDevice
    std::optional<std::string> delimiter;         // TolvexGetCardDataStr
    std::optional<SecretText> command;            // TolvexSendCommand
    int32_t commandLength = 0;                    // TolvexSendCommand's length argument
    int32_t responseSize = 0;                     // TolvexSendCommand's buffer size
    std::optional<bool> callbackSet;              // the registrations: a function, or null
    std::optional<int32_t> value;                 // the state or product id written
    std::shared_ptr<const TolvexCardData> record; // TolvexGetCardData, scrubbed, when it returned 0
    std::optional<std::string> cardText;          // TolvexGetCardDataStr, scrubbed, when it returned 0
    std::optional<SecretText> reply;              // TolvexSendCommand, when it returned 0
    bool clearDataMasked = false;                 // the reader sent clear card data; masked here
};

enum class NotificationKind
{
    DeviceState,
    CardDataState
};

struct NotificationEvent
{
    int64_t seq = 0;
    int64_t atMicros = 0;
    int64_t thread = 0;
    NotificationKind kind = NotificationKind::DeviceState;
    int32_t state = 0;
};

// What went wrong with the recording itself, e.g. the reader library that could not be loaded.
struct ProblemEvent
{
    int64_t atMicros = 0;
    std::string message;
};

using SessionEvent = std::variant<CallEvent, NotificationEvent, ProblemEvent>;

// One line each, without its LF.
std::string FormatHeader(const SessionHeader &header);
std::string FormatEvent(const SessionEvent &event);

struct Session
{
    SessionHeader header;
    std::vector<SessionEvent> events; // in the file's order
};

// The whole file's text, read strictly: a wrong header or version, a line that is not one of the
// events above, a missing field, a value out of range or a last line cut short is an error naming
// its line ("line 7: ..."), never a guess.
struct SessionParse
{
    std::optional<Session> session;
    std::string error;
};
SessionParse ParseSession(std::string_view fileText);
SessionParse ReadSessionFile(const std::string &path);

// Calls and notifications in the order they began (their seq); problems first.
std::vector<SessionEvent> InStartOrder(const std::vector<SessionEvent> &events);

} // namespace tolvexrec

// A recorded session of the reader library: every call a program made, with its inputs, outputs,
// status, thread, start time and duration, and every notification the library raised. Stored as
// JSON Lines (printable ASCII, LF alone, at most 64 KiB a line), one event per line after a header
// line that names the format, its version and where the recording was made; every line ends with
// its "sum", which chains it to the line before (LineSealer), and a finished session ends with an
// end record:
//
//   {"format":"tolvex-session","version":2,"started":"2027-01-01T22:30:05Z","host":"till-3",...}
//   {"seq":1,"t":12,"thread":1,"call":"Tolvex<function>","dur":40,"status":0,"retSeq":3,...}
//   {"seq":2,"t":31,"thread":1,"notify":"device","state":1,"sum":"9a0c..."}
//   {"end":true,"t":90,"calls":1,"notifications":1,"problems":0,"began":0,"sum":"..."}
//
// Card records hold the reader's masked and encrypted fields only; commands and replies hold their
// length, and a keyed hash or their text only when the recording was told to keep one.
#pragma once

#include "Tolvex.h"
#include "TolvexFunctions.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvexrec {

constexpr std::string_view kSessionFormat = "tolvex-session";
constexpr int64_t kSessionVersion = 2;
// A session line longer than this is not one the recorder wrote (a record is about 4 KiB).
constexpr size_t kLongestLine = 64 * 1024;

// The reader functions, their names and what each carries, as the reader's function table has them.
using tolvex::CallCarries;
using tolvex::Carries;
using tolvex::FunctionCarrying;
using tolvex::ReaderFunction;
using tolvex::ReaderFunctionName;
using tolvex::ReaderFunctionNamed;

// How a session keeps commands and replies: their length only; their length and an HMAC-SHA-256
// keyed by a secret that stays with the user; their text (with the HMAC too when there is a key).
enum class TextKeeping
{
    Length,
    Keyed,
    Text
};
std::string_view TextKeepingName(TextKeeping keeping); // "length", "keyed", "text"

// A command or a reply as the file holds it: its length always, its keyed HMAC or its text where
// the session keeps them.
struct ProtectedText
{
    int64_t length = 0;
    std::optional<std::string> hmac; // 64 lower-case hex digits
    std::optional<std::string> text;
};

// HMAC-SHA-256 of `message` keyed by `key`, as 64 lower-case hex digits.
std::string HmacSha256Hex(std::string_view key, std::string_view message);

// `text` as a session keeps it; `key` is used for Keyed, and for Text when it is not empty.
ProtectedText DescribeText(std::string_view text, TextKeeping keeping, std::string_view key);

// Whether `secret` can be the record of `text`: the same length, and the same text and HMAC where
// the file holds them (the HMAC only when `key` is given).
bool IsRecordOf(const ProtectedText &secret, std::string_view text, std::string_view key);

struct SessionHeader
{
    int64_t version = kSessionVersion;
    std::string started; // UTC, "2027-01-01T22:30:05Z"
    std::string host;
    int64_t process = 0;
    std::string proxyVersion;
    std::string target;
    std::string targetSha256; // of the reader library loaded; "" when none was
    TextKeeping commands = TextKeeping::Length;
    TextKeeping replies = TextKeeping::Length;
    bool namesKept = false; // the cardholder's name is in the file
};

// One call, as it came back. Inputs and outputs are present only for the functions that carry them
// (the CallCarries each member is for is named beside it); `nullArgument` says the program passed a
// null pointer where the function wanted memory.
struct CallEvent
{
    int64_t seq = 0;
    int64_t startMicros = 0;
    int64_t durationMicros = 0;
    int64_t thread = 0;
    ReaderFunction function{};
    int32_t status = 0;
    bool nullArgument = false;
    // The seq the next event to begin got when this call returned: the call returned before
    // event E began exactly when returnedBeforeSeq <= E.seq.
    int64_t returnedBeforeSeq = 0;
    // The seq of the notification whose function made this call, if one did.
    std::optional<int64_t> insideNotification;

    std::optional<std::string> deviceName;        // DeviceName
    std::optional<std::string> delimiter;         // CardText
    std::optional<ProtectedText> command;         // CommandAndReply
    int32_t commandLength = 0;                    // CommandAndReply: the length argument
    int32_t responseSize = 0;                     // CommandAndReply: the reply buffer's size
    std::optional<bool> callbackSet;              // NotifyFunction: a function, or null
    std::optional<int32_t> value;                 // DeviceState, CardDataState, ProductId: written
    std::shared_ptr<const TolvexCardData> record; // CardRecord, scrubbed, when it returned 0
    std::optional<std::string> cardText;          // CardText, scrubbed, when it returned 0
    std::optional<ProtectedText> reply;           // CommandAndReply, when it returned 0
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

// A call that had not returned when the line was written (it hung, or the process crashed or
// ended inside it). If it returns later, its call line follows with the same seq.
struct BeganEvent
{
    int64_t seq = 0;
    int64_t atMicros = 0;
    int64_t thread = 0;
    ReaderFunction function{};
};

// The last line of a finished session. Its counts are the lines of each kind before it: call
// lines, notification lines, problem lines and began lines.
struct EndEvent
{
    int64_t atMicros = 0;
    int64_t calls = 0, notifications = 0, problems = 0, began = 0;
    std::optional<std::string> writeError; // the first write that failed
    bool sizeCapReached = false;           // the file reached its cap and `dropped` events were not written
    int64_t dropped = 0;
};

using SessionEvent = std::variant<CallEvent, NotificationEvent, ProblemEvent, BeganEvent, EndEvent>;

// One line each, without its "sum" and its LF.
std::string FormatHeader(const SessionHeader &header);
std::string FormatEvent(const SessionEvent &event);

// Ends each line of a file with its "sum": the first 8 bytes of SHA-256, in hex, over the previous
// line's sum ("" for the header) and the line's own bytes, so that a changed, removed, added or
// reordered line breaks the chain. Lines go through one sealer in the file's order.
class LineSealer
{
public:
    // `line` is a FormatHeader or FormatEvent line; the result has no LF.
    std::string Seal(std::string_view line);

private:
    std::string previous_;
};

// Reads a session file strictly, one line at a time: linear time, memory bounded by the longest
// line and the events still awaited for the sequence check. A wrong header or version, a line
// that is not one of the events above, a missing field, a value out of range, a broken sum, a
// repeated or missing seq, a CR or a last line cut short is an error naming its line
// ("line 7: ..."), never a guess.
class SessionReader
{
public:
    // Opens the file and reads its header. `path` "-" is standard input. A missing file, a
    // directory, a named pipe or a device (anything but a regular file) and a bad header each
    // give their reason in `error` and return nullptr; nothing blocks.
    static std::unique_ptr<SessionReader> Open(const std::string &path, std::string &error);
    // The same over a whole file's text, which must outlive the reader.
    static std::unique_ptr<SessionReader> OverText(std::string_view fileText, std::string &error);
    ~SessionReader();
    SessionReader(const SessionReader &) = delete;
    SessionReader &operator=(const SessionReader &) = delete;

    const SessionHeader &Header() const;
    // The next event in the file's order; nullopt at the end or on an error (see Error()).
    std::optional<SessionEvent> Next();
    const std::string &Error() const; // "" when fine; "line N: ..." otherwise
    bool Complete() const;            // the end record was read
    size_t LineNumber() const;        // of the line read last

private:
    struct State;
    explicit SessionReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

struct Session
{
    SessionHeader header;
    std::vector<SessionEvent> events; // in the file's order, the end record included
    bool complete = false;            // it ends with its end record
};

// A whole session, read by SessionReader; `error` as the reader gives it.
struct SessionParse
{
    std::optional<Session> session;
    std::string error;
};
SessionParse ParseSession(std::string_view fileText);
SessionParse ReadSessionFile(const std::string &path);

// The seq a call, notification or began line carries; nullopt for problems and the end record.
std::optional<int64_t> SequenceOf(const SessionEvent &event);

// Calls, notifications and began lines in the order they began (their seq), a began line
// dropped where its call line came later; problems first, the end record last.
std::vector<SessionEvent> InStartOrder(const std::vector<SessionEvent> &events);

} // namespace tolvexrec

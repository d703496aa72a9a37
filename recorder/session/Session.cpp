/*
 * Turns recorded sessions into JSON Lines text and back again. Writing goes through the Append
 * helpers, which build up one string per header or event. Reading goes from the file's text to
 * single lines, then to a parsed JSON object, and then through a LineReader that checks each
 * member by name and keeps the first error. The reading functions collect optionals and
 * dereference them after Finish has succeeded, so that call has to come first. Both directions
 * share the table of function names and the table of record items, so a change to either affects
 * what is written and what can be read.
 */
#include "Session.h"

#include "Json.h"
#include "RecordItems.h"
#include "Sha256.h"
#include "TextHelpers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tolvexrec {
namespace {

// The position of a name is the numeric value of its ReaderFunction enumerator: SendCommand is 7,
// and entry 7 is "TolvexSendCommand". A new or moved enumerator needs the same change here,
// otherwise calls are written and read under the wrong name.
constexpr std::array<std::string_view, 11> kFunctionNames = {"TolvexOpenDevice",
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

// A session line longer than this is not one the recorder wrote (a record is about 4 KiB).
constexpr size_t kLongestLine = 64 * 1024;

// A name from the file as an error repeats it: quoted, escaped and cut, so that the error stays one
// short printable line whatever the file holds.
std::string Echoed(std::string_view name)
{
    return tolvexsim::Quoted(name, '"', 40);
}

// Decides on the comma by looking at the last character: right after an opening brace this is the
// first member. `out` must therefore already hold the brace, since back() on an empty string is
// undefined. A finished value ends in a quote, a digit, a letter or a closing brace, so it is not
// mistaken for an opening one.
void AppendMember(std::string &out, std::string_view name)
{
    if (out.back() != '{')
        out += ',';
    AppendJsonText(out, name);
    out += ':';
}

void AppendNumber(std::string &out, std::string_view name, int64_t number)
{
    AppendMember(out, name);
    out += std::to_string(number);
}

void AppendText(std::string &out, std::string_view name, std::string_view text)
{
    AppendMember(out, name);
    AppendJsonText(out, text);
}

void AppendBoolean(std::string &out, std::string_view name, bool value)
{
    AppendMember(out, name);
    out += value ? "true" : "false";
}

// The secret becomes a nested object. Its own opening brace makes AppendMember start afresh
// without a comma, and its closing brace makes the next outer member get one.
void AppendSecret(std::string &out, std::string_view name, const SecretText &secret)
{
    AppendMember(out, name);
    out += '{';
    AppendNumber(out, "length", secret.length);
    AppendText(out, "sha256", secret.sha256);
    if (secret.text)
        AppendText(out, "text", *secret.text);
    out += '}';
}

// Walks the table of record items instead of naming the fields, and ReadRecord walks the same
// table, so both agree on names, offsets and widths.
void AppendRecord(std::string &out, const TolvexCardData &record)
{
    AppendMember(out, "record");
    out += '{';
    const char *bytes = reinterpret_cast<const char *>(&record);
    for (const tolvexsim::RecordItem &item : tolvexsim::kRecordItems) {
        const char *at = bytes + item.offset;
        // A width of 0 marks a 32-bit integer item; any other width is the size in bytes of a
        // character field.
        if (item.width == 0) {
            int32_t number = 0;
            // Copying the bytes avoids reading an integer through a char pointer, which would
            // depend on alignment and break the aliasing rules.
            std::memcpy(&number, at, sizeof number);
            AppendNumber(out, item.name, number);
        } else {
            // The length stops at the first NUL or at the field's width, so a field filled to its
            // last byte does not run on into the next one.
            AppendText(out, item.name, std::string_view(at, strnlen(at, item.width)));
        }
    }
    out += '}';
}

// Optional members appear when they are set, and the two flags when they are true. ReadCall
// accepts just the members that belong to the call's function, so setting, say, `value` on a
// CloseDevice call gives a line that is refused as having an unknown member.
std::string FormatCall(const CallEvent &call)
{
    std::string out = "{";
    AppendNumber(out, "seq", call.seq);
    AppendNumber(out, "t", call.startMicros);
    AppendNumber(out, "thread", call.thread);
    AppendText(out, "call", ReaderFunctionName(call.function));
    AppendNumber(out, "dur", call.durationMicros);
    AppendNumber(out, "status", call.status);
    if (call.nullArgument)
        AppendBoolean(out, "null", true);
    if (call.deviceName)
        AppendText(out, "name", *call.deviceName);
    if (call.delimiter)
        AppendText(out, "delimiter", *call.delimiter);
    // Both sizes are written for this function even when there is no command text, because
    // ReadCall requires them.
    if (call.function == ReaderFunction::SendCommand) {
        if (call.command)
            AppendSecret(out, "command", *call.command);
        AppendNumber(out, "length", call.commandLength);
        AppendNumber(out, "responseSize", call.responseSize);
    }
    // This tests whether the optional is filled, not its value: a registration with a null
    // function holds false and is written as "callback":false.
    if (call.callbackSet)
        AppendBoolean(out, "callback", *call.callbackSet);
    if (call.value)
        AppendNumber(out, "value", *call.value);
    if (call.record)
        AppendRecord(out, *call.record);
    if (call.cardText)
        AppendText(out, "text", *call.cardText);
    if (call.reply)
        AppendSecret(out, "reply", *call.reply);
    if (call.clearDataMasked)
        AppendBoolean(out, "clearDataMasked", true);
    out += '}';
    return out;
}

// The two words written for "notify" are the ones ReadNotification compares against, so they have
// to change together.
std::string FormatNotification(const NotificationEvent &notification)
{
    std::string out = "{";
    AppendNumber(out, "seq", notification.seq);
    AppendNumber(out, "t", notification.atMicros);
    AppendNumber(out, "thread", notification.thread);
    AppendText(out, "notify", notification.kind == NotificationKind::DeviceState ? "device" : "card-data");
    AppendNumber(out, "state", notification.state);
    out += '}';
    return out;
}

// A problem carries no sequence number, which is why InStartOrder gives it the key 0.
std::string FormatProblem(const ProblemEvent &problem)
{
    std::string out = "{";
    AppendNumber(out, "t", problem.atMicros);
    AppendText(out, "problem", problem.message);
    out += '}';
    return out;
}

// Reads the members of one line's object, each once, and tells what is wrong with the first that
// is missing, of the wrong kind or out of range; members it was not asked for are errors too.
class LineReader
{
public:
    // Keeps a reference, so the JSON object must outlive the reader.
    explicit LineReader(const JsonValue &object) : object_(object) {}

    const std::string &Error() const { return error_; }

    // Returns null both for an absent member and for a failed one. An absent optional member
    // leaves the error empty, while a missing required one or a wrong kind sets it, so callers
    // learn the difference from Finish.
    const JsonValue *Take(std::string_view name, JsonValue::Kind kind, bool required)
    {
        const JsonValue *value = object_.Member(name);
        if (!value) {
            if (required)
                Fail("the member \"" + std::string(name) + "\" is missing");
            return nullptr;
        }
        // Noted before the kind is checked, so a member counts as asked for even when its value is
        // refused.
        taken_.emplace_back(name);
        if (value->kind != kind) {
            Fail("the member \"" + std::string(name) + "\" is not " + KindName(kind));
            return nullptr;
        }
        return value;
    }

    // Both bounds are inclusive. An empty result can mean absent or refused, as with Take.
    std::optional<int64_t> Number(std::string_view name, int64_t least, int64_t most, bool required = true)
    {
        const JsonValue *value = Take(name, JsonValue::Kind::Number, required);
        if (!value)
            return std::nullopt;
        if (value->number < least || value->number > most) {
            Fail("the member \"" + std::string(name) + "\" is out of range (" + std::to_string(least) +
                 " to " + std::to_string(most) + ")");
            return std::nullopt;
        }
        return value->number;
    }

    std::optional<std::string> Text(std::string_view name, bool required = true)
    {
        const JsonValue *value = Take(name, JsonValue::Kind::Text, required);
        return value ? std::optional<std::string>(value->text) : std::nullopt;
    }

    std::optional<bool> Boolean(std::string_view name)
    {
        const JsonValue *value = Take(name, JsonValue::Kind::Boolean, false);
        return value ? std::optional<bool>(value->boolean) : std::nullopt;
    }

    // Every member of the object was asked for.
    bool Finish()
    {
        // An earlier error ends the check here, so a function that stopped asking for members
        // early reports its own reason and not the members it never reached.
        if (!error_.empty())
            return false;
        for (const auto &member : object_.members)
            if (std::find(taken_.begin(), taken_.end(), member.first) == taken_.end()) {
                Fail("unknown member " + Echoed(member.first));
                return false;
            }
        return true;
    }

    // Later errors are dropped, so code may go on reading after a failure and the message still
    // names the first cause.
    void Fail(const std::string &why)
    {
        if (error_.empty())
            error_ = why;
    }

private:
    static std::string KindName(JsonValue::Kind kind)
    {
        switch (kind) {
        case JsonValue::Kind::Number:
            return "a whole number";
        case JsonValue::Kind::Text:
            return "a text";
        case JsonValue::Kind::Boolean:
            return "true or false";
        case JsonValue::Kind::Object:
            return "an object";
        case JsonValue::Kind::Null:
            break;
        }
        return "null";
    }

    const JsonValue &object_;
    std::vector<std::string> taken_;
    std::string error_;
};

// Held as 64-bit values so that a parsed number is compared before it is narrowed: 2147483648 is
// refused rather than wrapping to a negative status.
constexpr int64_t kInt32Least = INT32_MIN;
constexpr int64_t kInt32Most = INT32_MAX;

// Reads the nested object with a LineReader of its own, then passes any error to the outer one
// with the member's name in front. An empty result is no error by itself; the caller's Finish
// tells an absent secret from a bad one.
std::optional<SecretText> ReadSecret(LineReader &line, std::string_view name, bool required)
{
    const JsonValue *value = line.Take(name, JsonValue::Kind::Object, required);
    if (!value)
        return std::nullopt;
    LineReader inner(*value);
    SecretText secret;
    const std::optional<int64_t> length = inner.Number("length", 0, kInt32Most);
    const std::optional<std::string> sha256 = inner.Text("sha256");
    secret.text = inner.Text("text", false);
    if (!inner.Finish() || !length || !sha256) {
        line.Fail("in \"" + std::string(name) + "\": " + inner.Error());
        return std::nullopt;
    }
    // Upper-case digits are refused because the digest is compared as text with the lower-case
    // result of Sha256Hex.
    const bool hexDigest = sha256->size() == 64 && std::all_of(sha256->begin(), sha256->end(), [](char c) {
                               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                           });
    if (!hexDigest) {
        line.Fail("in \"" + std::string(name) + "\": \"sha256\" is not 64 lower-case hex digits");
        return std::nullopt;
    }
    // A kept text must agree with both values stored beside it. With length 3, the digest of "abc"
    // and the text "abd", the sizes agree and the digest comparison fails. Without the text there
    // is nothing to compare.
    if (secret.text &&
        (static_cast<int64_t>(secret.text->size()) != *length || Sha256Hex(*secret.text) != *sha256)) {
        line.Fail("in \"" + std::string(name) + "\": the text does not match its length and sha256");
        return std::nullopt;
    }
    secret.length = *length;
    secret.sha256 = *sha256;
    return secret;
}

// Null means either no record or a refused one; in the second case the error is already in `line`,
// so the caller's Finish fails.
std::shared_ptr<const TolvexCardData> ReadRecord(LineReader &line)
{
    const JsonValue *value = line.Take("record", JsonValue::Kind::Object, false);
    if (!value)
        return nullptr;
    LineReader inner(*value);
    // Called without arguments, make_shared value-initialises the record, which zeroes a plain C
    // struct. The text copies below rely on this for their terminating NUL.
    auto record = std::make_shared<TolvexCardData>();
    char *bytes = reinterpret_cast<char *>(record.get());
    for (const tolvexsim::RecordItem &item : tolvexsim::kRecordItems) {
        char *at = bytes + item.offset;
        if (item.width == 0) {
            const std::optional<int64_t> number = inner.Number(item.name, kInt32Least, kInt32Most);
            // A missing or refused number puts a 0 here for the moment; the error it recorded
            // makes Finish discard the whole record.
            const int32_t narrow = static_cast<int32_t>(number.value_or(0));
            std::memcpy(at, &narrow, sizeof narrow);
            continue;
        }
        const std::optional<std::string> text = inner.Text(item.name);
        if (!text)
            continue;
        // The text must be shorter than the field: a 256-byte field takes up to 255 bytes. A NUL
        // inside is refused because a reader of the C string would stop there and lose the rest.
        if (text->size() >= item.width || text->find('\0') != std::string::npos) {
            inner.Fail("\"" + std::string(item.name) + "\" does not fit its " + std::to_string(item.width) +
                       "-byte field with its NUL");
            continue;
        }
        std::memcpy(at, text->data(), text->size());
    }
    if (!inner.Finish()) {
        line.Fail("in \"record\": " + inner.Error());
        return nullptr;
    }
    return record;
}

// ReadEvent has already taken "call" and passes its text as `name`. The common members are read
// first, then those of the function, and the results are put into the event once Finish has
// confirmed them all.
std::optional<CallEvent> ReadCall(LineReader &line, const std::string &name)
{
    CallEvent call;
    const std::optional<ReaderFunction> function = ReaderFunctionNamed(name);
    if (!function) {
        line.Fail("unknown reader function " + Echoed(name));
        return std::nullopt;
    }
    call.function = *function;
    const std::optional<int64_t> seq = line.Number("seq", 1, INT64_MAX);
    const std::optional<int64_t> start = line.Number("t", 0, INT64_MAX);
    const std::optional<int64_t> thread = line.Number("thread", 1, INT64_MAX);
    const std::optional<int64_t> duration = line.Number("dur", 0, INT64_MAX);
    const std::optional<int64_t> status = line.Number("status", kInt32Least, kInt32Most);
    // Read ahead of the switch because it decides whether OpenDevice must have a "name".
    call.nullArgument = line.Boolean("null").value_or(false);
    // Each case asks for the members of its own function alone, so a member that belongs to
    // another function stays untaken and Finish reports it as unknown.
    switch (call.function) {
    case ReaderFunction::OpenDevice:
        call.deviceName = line.Text("name", !call.nullArgument);
        break;
    case ReaderFunction::GetCardDataStr:
        call.delimiter = line.Text("delimiter", false);
        call.cardText = line.Text("text", false);
        break;
    case ReaderFunction::SendCommand:
        call.command = ReadSecret(line, "command", false);
        // This is the call's length argument, separate from the "length" inside "command". It may
        // be negative or differ from the text's size, and no check ties the two together.
        call.commandLength = static_cast<int32_t>(line.Number("length", kInt32Least, kInt32Most).value_or(0));
        call.responseSize =
            static_cast<int32_t>(line.Number("responseSize", kInt32Least, kInt32Most).value_or(0));
        call.reply = ReadSecret(line, "reply", false);
        break;
    case ReaderFunction::GetDeviceState:
    case ReaderFunction::GetCardDataState:
    case ReaderFunction::GetPID:
        // The value may be absent, for instance when the program passed a null pointer and nothing
        // could be written.
        if (const std::optional<int64_t> value = line.Number("value", kInt32Least, kInt32Most, false))
            call.value = static_cast<int32_t>(*value);
        break;
    case ReaderFunction::GetCardData:
        call.record = ReadRecord(line);
        break;
    case ReaderFunction::CardDataStateChangedNotify:
    case ReaderFunction::DeviceStateChangedNotify:
        call.callbackSet = line.Boolean("callback");
        // Boolean treats its member as optional, so the requirement is added here. If the member
        // is present but of the wrong kind, that error came first and is the one kept.
        if (!call.callbackSet)
            line.Fail("the member \"callback\" is missing");
        break;
    case ReaderFunction::CloseDevice:
    case ReaderFunction::ClearBuffer:
        break;
    }
    call.clearDataMasked = line.Boolean("clearDataMasked").value_or(false);
    if (!line.Finish())
        return std::nullopt;
    // Dereferencing is valid from here on: a required number that was missing or out of range has
    // recorded an error, and Finish would have returned false.
    call.seq = *seq;
    call.startMicros = *start;
    call.thread = *thread;
    call.durationMicros = *duration;
    call.status = static_cast<int32_t>(*status);
    return call;
}

std::optional<NotificationEvent> ReadNotification(LineReader &line, const std::string &kind)
{
    NotificationEvent notification;
    if (kind == "device") {
        notification.kind = NotificationKind::DeviceState;
    } else if (kind == "card-data") {
        notification.kind = NotificationKind::CardDataState;
    } else {
        line.Fail("\"notify\" is \"device\" or \"card-data\", not " + Echoed(kind));
        return std::nullopt;
    }
    const std::optional<int64_t> seq = line.Number("seq", 1, INT64_MAX);
    const std::optional<int64_t> at = line.Number("t", 0, INT64_MAX);
    const std::optional<int64_t> thread = line.Number("thread", 1, INT64_MAX);
    const std::optional<int64_t> state = line.Number("state", kInt32Least, kInt32Most);
    if (!line.Finish())
        return std::nullopt;
    notification.seq = *seq;
    notification.atMicros = *at;
    notification.thread = *thread;
    notification.state = static_cast<int32_t>(*state);
    return notification;
}

// The kind of event is decided by the first of "call", "notify" and "problem" that is found. An
// object with both "call" and "notify" is read as a call, and "notify" then fails as an unknown
// member.
std::optional<SessionEvent> ReadEvent(const JsonValue &object, std::string &error)
{
    LineReader line(object);
    std::optional<SessionEvent> event;
    if (const std::optional<std::string> call = line.Text("call", false)) {
        if (std::optional<CallEvent> read = ReadCall(line, *call))
            event = std::move(*read);
    } else if (const std::optional<std::string> kind = line.Text("notify", false)) {
        if (std::optional<NotificationEvent> read = ReadNotification(line, *kind))
            event = *read;
    } else if (const std::optional<std::string> problem = line.Text("problem", false)) {
        const std::optional<int64_t> at = line.Number("t", 0, INT64_MAX);
        if (line.Finish())
            event = ProblemEvent{*at, *problem};
    } else {
        // When one of the three was present but not a text, its error is already held and this one
        // is dropped.
        line.Fail("neither a \"call\", a \"notify\" nor a \"problem\"");
    }
    error = line.Error();
    return event;
}

// Format and version are judged first and return at once, so a file of another kind or version is
// told so, and not that some member is missing or unknown.
std::optional<SessionHeader> ReadHeader(const JsonValue &object, std::string &error)
{
    LineReader line(object);
    const std::optional<std::string> format = line.Text("format");
    if (format && *format != kSessionFormat) {
        error = "not a session file: \"format\" is not \"" + std::string(kSessionFormat) + "\"";
        return std::nullopt;
    }
    const std::optional<int64_t> version = line.Number("version", 0, INT64_MAX);
    if (version && *version != kSessionVersion) {
        error = "session format version " + std::to_string(*version) +
                " is not supported (this reads version " + std::to_string(kSessionVersion) + ")";
        return std::nullopt;
    }
    const std::optional<std::string> commands = line.Text("commands");
    const std::optional<std::string> target = line.Text("target");
    if (commands && *commands != "hash" && *commands != "text")
        line.Fail("\"commands\" is \"hash\" or \"text\"");
    if (!line.Finish()) {
        error = line.Error();
        return std::nullopt;
    }
    // All three are required, so a successful Finish means that they hold values.
    return SessionHeader{*version, *commands == "text", *target};
}

} // namespace

// The array access is unchecked, so `function` must be one of the enumerators. The view points at
// a string literal and stays valid for the whole run.
std::string_view ReaderFunctionName(ReaderFunction function)
{
    return kFunctionNames[static_cast<size_t>(function)];
}

// The comparison is exact, including case and the "Tolvex" prefix; the index found is the
// enumerator's value.
std::optional<ReaderFunction> ReaderFunctionNamed(std::string_view name)
{
    for (size_t i = 0; i < kFunctionNames.size(); ++i)
        if (kFunctionNames[i] == name)
            return static_cast<ReaderFunction>(i);
    return std::nullopt;
}

// Length and digest are taken from the whole text in bytes, whether or not the text is kept, so
// both kinds of recording can be compared by digest.
SecretText DescribeText(std::string_view text, bool keepText)
{
    SecretText secret{static_cast<int64_t>(text.size()), Sha256Hex(text), std::nullopt};
    if (keepText)
        secret.text = std::string(text);
    return secret;
}

std::string FormatHeader(const SessionHeader &header)
{
    std::string out = "{";
    AppendText(out, "format", kSessionFormat);
    AppendNumber(out, "version", header.version);
    AppendText(out, "commands", header.commandsAsText ? "text" : "hash");
    AppendText(out, "target", header.target);
    out += '}';
    return out;
}

std::string FormatEvent(const SessionEvent &event)
{
    if (const auto *call = std::get_if<CallEvent>(&event))
        return FormatCall(*call);
    if (const auto *notification = std::get_if<NotificationEvent>(&event))
        return FormatNotification(*notification);
    // The last alternative is fetched without a test; another type added to SessionEvent would
    // make std::get throw here until it has its own branch.
    return FormatProblem(std::get<ProblemEvent>(event));
}

// Stops at the first bad line and returns its error with no session, so a caller does not get the
// events read up to that point.
SessionParse ParseSession(std::string_view fileText)
{
    Session session;
    size_t lineNumber = 0;
    size_t at = 0;
    // Captures by reference, so the message carries the line number at the time of the failure.
    const auto fail = [&](const std::string &why) {
        return SessionParse{std::nullopt, "line " + std::to_string(lineNumber) + ": " + why};
    };
    // The loop below would not run at all for an empty text and would return a session with a
    // default header.
    if (fileText.empty()) {
        lineNumber = 1;
        return fail("the file is empty: no session header");
    }
    while (at < fileText.size()) {
        ++lineNumber;
        // The line feed is required before the line is parsed, so a last line that happens to be
        // complete JSON is still refused when its end is missing.
        const size_t end = fileText.find('\n', at);
        if (end == std::string_view::npos)
            return fail("the line is cut short (no line feed at its end): the file is truncated");
        std::string_view line = fileText.substr(at, end - at);
        at = end + 1;
        // Accepts files whose lines end in CR LF.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Measured without the line ending: 65536 bytes pass and 65537 do not. Checking here keeps
        // an overlong line away from the JSON parser.
        if (line.size() > kLongestLine)
            return fail("longer than " + std::to_string(kLongestLine) + " bytes");
        const JsonParse parsed = ParseJsonObject(line);
        if (!parsed.value)
            return fail(parsed.error);
        std::string error;
        if (lineNumber == 1) {
            std::optional<SessionHeader> header = ReadHeader(*parsed.value, error);
            if (!header)
                return fail(error.empty() ? "not a session header" : error);
            session.header = std::move(*header);
            continue;
        }
        std::optional<SessionEvent> event = ReadEvent(*parsed.value, error);
        if (!event)
            return fail(error);
        session.events.push_back(std::move(*event));
    }
    return {std::move(session), ""};
}

// Binary mode hands over the line endings as they are in the file. An empty file leaves the
// stream's text empty, which ParseSession reports as a missing header.
SessionParse ReadSessionFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {std::nullopt, "cannot open the session file \"" + path + "\""};
    std::ostringstream text;
    text << file.rdbuf();
    return ParseSession(text.str());
}

// Sorts a copy and leaves the caller's order alone. Sequence numbers read from a file start at 1,
// so the key 0 puts problems in front, and the stable sort keeps them in file order among
// themselves. A file with notification 2 followed by call 1 comes back as call 1, notification 2.
std::vector<SessionEvent> InStartOrder(const std::vector<SessionEvent> &events)
{
    const auto key = [](const SessionEvent &event) -> int64_t {
        if (const auto *call = std::get_if<CallEvent>(&event))
            return call->seq;
        if (const auto *notification = std::get_if<NotificationEvent>(&event))
            return notification->seq;
        return 0;
    };
    std::vector<SessionEvent> ordered(events);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const SessionEvent &a, const SessionEvent &b) { return key(a) < key(b); });
    return ordered;
}

} // namespace tolvexrec

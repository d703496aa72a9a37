// The session's strict reader: every line checked, member by member, against its sum and the
// events around it; the first thing wrong ends the reading with where and what it was.
#include "Session.h"

#include "Json.h"
#include "RecordItems.h"
#include "SessionSum.h"
#include "TextHelpers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tolvexrec {
namespace {

// Events awaited by the sequence check (calls under way, hung calls) are few in any real session;
// a file that leaves more than this many open is refused rather than held in memory.
constexpr size_t kMostAwaited = 65536;

// A name from the file as an error repeats it: quoted, escaped and cut, so that the error stays one
// short printable line whatever the file holds.
std::string Echoed(std::string_view name)
{
    return tolvex::Quoted(name, '"', 40);
}

bool IsLowerHex(std::string_view text, size_t digits)
{
    return text.size() == digits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Reads the members of one line's object, each once, and tells what is wrong with the first that
// is missing, of the wrong kind or out of range; members it was not asked for are errors too.
class LineReader
{
public:
    explicit LineReader(const JsonValue &object) : object_(object) {}

    const std::string &Error() const { return error_; }

    const JsonValue *Take(std::string_view name, JsonValue::Kind kind, bool required)
    {
        const JsonValue *value = object_.Member(name);
        if (!value) {
            if (required)
                Fail("the member \"" + std::string(name) + "\" is missing");
            return nullptr;
        }
        taken_.emplace_back(name);
        if (value->kind != kind) {
            Fail("the member \"" + std::string(name) + "\" is not " + KindName(kind));
            return nullptr;
        }
        return value;
    }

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
        return value ? std::optional<std::string>(std::string(value->text)) : std::nullopt;
    }

    std::optional<bool> Boolean(std::string_view name)
    {
        const JsonValue *value = Take(name, JsonValue::Kind::Boolean, false);
        return value ? std::optional<bool>(value->boolean) : std::nullopt;
    }

    // Every member of the object was asked for.
    bool Finish()
    {
        if (!error_.empty())
            return false;
        for (const JsonMember &member : object_.members)
            if (std::find(taken_.begin(), taken_.end(), member.name) == taken_.end()) {
                Fail("unknown member " + Echoed(member.name));
                return false;
            }
        return true;
    }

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

constexpr int64_t kInt32Least = INT32_MIN;
constexpr int64_t kInt32Most = INT32_MAX;

// A command or a reply, held as the header says the session keeps them.
std::optional<ProtectedText> ReadSecret(LineReader &line, std::string_view name, TextKeeping keeping)
{
    const JsonValue *value = line.Take(name, JsonValue::Kind::Object, false);
    if (!value)
        return std::nullopt;
    LineReader inner(*value);
    ProtectedText secret;
    const std::optional<int64_t> length = inner.Number("length", 0, kInt32Most);
    secret.hmac = inner.Text("hmac", keeping == TextKeeping::Keyed);
    secret.text = inner.Text("text", keeping == TextKeeping::Text);
    const std::string in = "in \"" + std::string(name) + "\": ";
    if (!inner.Finish() || !length) {
        line.Fail(in + inner.Error());
        return std::nullopt;
    }
    if (secret.hmac && !IsLowerHex(*secret.hmac, 64)) {
        line.Fail(in + "\"hmac\" is not 64 lower-case hex digits");
        return std::nullopt;
    }
    if (keeping != TextKeeping::Text && secret.text) {
        line.Fail(in + "a text, though the header says they are kept as " +
                  std::string(TextKeepingName(keeping)));
        return std::nullopt;
    }
    if (keeping == TextKeeping::Length && secret.hmac) {
        line.Fail(in + "an \"hmac\", though the header says they are kept as length");
        return std::nullopt;
    }
    if (secret.text && static_cast<int64_t>(secret.text->size()) != *length) {
        line.Fail(in + "the text does not match its length");
        return std::nullopt;
    }
    secret.length = *length;
    return secret;
}

std::shared_ptr<const TolvexCardData> ReadRecord(LineReader &line)
{
    const JsonValue *value = line.Take("record", JsonValue::Kind::Object, false);
    if (!value)
        return nullptr;
    LineReader inner(*value);
    auto record = std::make_shared<TolvexCardData>();
    for (const tolvex::RecordItemInfo &item : tolvex::kRecordItems) {
        if (!item.IsText()) {
            const std::optional<int64_t> number = inner.Number(item.name, kInt32Least, kInt32Most);
            tolvex::SetItemNumber(*record, item, static_cast<int32_t>(number.value_or(0)));
            continue;
        }
        const std::optional<std::string> text = inner.Text(item.name);
        if (!text)
            continue;
        if (text->size() >= item.width || text->find('\0') != std::string::npos) {
            inner.Fail("\"" + std::string(item.name) + "\" does not fit its " + std::to_string(item.width) +
                       "-byte field with its NUL");
            continue;
        }
        tolvex::SetItemText(*record, item, *text);
    }
    if (!inner.Finish()) {
        line.Fail("in \"record\": " + inner.Error());
        return nullptr;
    }
    return record;
}

std::optional<ReaderFunction> ReadFunction(LineReader &line, const std::string &name)
{
    const std::optional<ReaderFunction> function = ReaderFunctionNamed(name);
    if (!function)
        line.Fail("unknown reader function " + Echoed(name));
    return function;
}

std::optional<CallEvent> ReadCall(LineReader &line, const std::string &name, const SessionHeader &header)
{
    CallEvent call;
    const std::optional<ReaderFunction> function = ReadFunction(line, name);
    if (!function)
        return std::nullopt;
    call.function = *function;
    const std::optional<int64_t> seq = line.Number("seq", 1, INT64_MAX);
    const std::optional<int64_t> start = line.Number("t", 0, INT64_MAX);
    const std::optional<int64_t> thread = line.Number("thread", 1, INT64_MAX);
    const std::optional<int64_t> duration = line.Number("dur", 0, INT64_MAX);
    const std::optional<int64_t> status = line.Number("status", kInt32Least, kInt32Most);
    const std::optional<int64_t> returned = line.Number("retSeq", 1, INT64_MAX);
    call.insideNotification = line.Number("inNotify", 1, INT64_MAX, false);
    call.nullArgument = line.Boolean("null").value_or(false);
    switch (Carries(call.function)) {
    case CallCarries::DeviceName:
        call.deviceName = line.Text("name", !call.nullArgument);
        break;
    case CallCarries::CardText:
        call.delimiter = line.Text("delimiter", false);
        call.cardText = line.Text("text", false);
        break;
    case CallCarries::CommandAndReply:
        call.command = ReadSecret(line, "command", header.commands);
        call.commandLength = static_cast<int32_t>(line.Number("length", kInt32Least, kInt32Most).value_or(0));
        call.responseSize =
            static_cast<int32_t>(line.Number("responseSize", kInt32Least, kInt32Most).value_or(0));
        call.reply = ReadSecret(line, "reply", header.replies);
        break;
    case CallCarries::DeviceState:
    case CallCarries::CardDataState:
    case CallCarries::ProductId:
        if (const std::optional<int64_t> value = line.Number("value", kInt32Least, kInt32Most, false))
            call.value = static_cast<int32_t>(*value);
        break;
    case CallCarries::CardRecord:
        call.record = ReadRecord(line);
        break;
    case CallCarries::NotifyFunction:
        call.callbackSet = line.Boolean("callback");
        if (!call.callbackSet)
            line.Fail("the member \"callback\" is missing");
        break;
    case CallCarries::Nothing:
        break;
    }
    call.clearDataMasked = line.Boolean("clearDataMasked").value_or(false);
    if (!line.Finish())
        return std::nullopt;
    if (*returned <= *seq) {
        line.Fail("\"retSeq\" is not above \"seq\": a call returns after it began");
        return std::nullopt;
    }
    if (call.insideNotification && *call.insideNotification >= *seq) {
        line.Fail("\"inNotify\" is not below \"seq\": the notification began before the call");
        return std::nullopt;
    }
    call.seq = *seq;
    call.startMicros = *start;
    call.thread = *thread;
    call.durationMicros = *duration;
    call.status = static_cast<int32_t>(*status);
    call.returnedBeforeSeq = *returned;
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

std::optional<BeganEvent> ReadBegan(LineReader &line, const std::string &name)
{
    const std::optional<ReaderFunction> function = ReadFunction(line, name);
    const std::optional<int64_t> seq = line.Number("seq", 1, INT64_MAX);
    const std::optional<int64_t> at = line.Number("t", 0, INT64_MAX);
    const std::optional<int64_t> thread = line.Number("thread", 1, INT64_MAX);
    if (!line.Finish())
        return std::nullopt;
    return BeganEvent{*seq, *at, *thread, *function};
}

std::optional<EndEvent> ReadEnd(LineReader &line, bool end)
{
    EndEvent record;
    const std::optional<int64_t> at = line.Number("t", 0, INT64_MAX);
    const std::optional<int64_t> calls = line.Number("calls", 0, INT64_MAX);
    const std::optional<int64_t> notifications = line.Number("notifications", 0, INT64_MAX);
    const std::optional<int64_t> problems = line.Number("problems", 0, INT64_MAX);
    const std::optional<int64_t> began = line.Number("began", 0, INT64_MAX);
    record.writeError = line.Text("writeError", false);
    const std::optional<bool> capped = line.Boolean("sizeCapReached");
    const std::optional<int64_t> dropped = line.Number("dropped", 0, INT64_MAX, capped.has_value());
    if (!end)
        line.Fail("\"end\" is true in the end record");
    if (capped && !*capped)
        line.Fail("\"sizeCapReached\" is written only when true");
    if (dropped && !capped)
        line.Fail("\"dropped\" comes with \"sizeCapReached\"");
    if (!line.Finish())
        return std::nullopt;
    record.atMicros = *at;
    record.calls = *calls;
    record.notifications = *notifications;
    record.problems = *problems;
    record.began = *began;
    record.sizeCapReached = capped.value_or(false);
    record.dropped = dropped.value_or(0);
    return record;
}

// `line` holds "sum" already taken by the caller.
std::optional<SessionEvent> ReadEvent(LineReader &line, const SessionHeader &header)
{
    std::optional<SessionEvent> event;
    if (const std::optional<std::string> call = line.Text("call", false)) {
        if (std::optional<CallEvent> read = ReadCall(line, *call, header))
            event = std::move(*read);
    } else if (const std::optional<std::string> kind = line.Text("notify", false)) {
        if (std::optional<NotificationEvent> read = ReadNotification(line, *kind))
            event = *read;
    } else if (const std::optional<std::string> problem = line.Text("problem", false)) {
        const std::optional<int64_t> at = line.Number("t", 0, INT64_MAX);
        if (line.Finish())
            event = ProblemEvent{*at, *problem};
    } else if (const std::optional<bool> end = line.Boolean("end")) {
        // Before "began", which the end record holds as a count.
        if (std::optional<EndEvent> read = ReadEnd(line, *end))
            event = std::move(*read);
    } else if (const std::optional<std::string> began = line.Text("began", false)) {
        if (std::optional<BeganEvent> read = ReadBegan(line, *began))
            event = *read;
    } else {
        line.Fail("neither a \"call\", a \"notify\", a \"problem\", a \"began\" nor an \"end\"");
    }
    return event;
}

std::optional<TextKeeping> ReadKeeping(LineReader &line, std::string_view name)
{
    const std::optional<std::string> text = line.Text(name);
    if (!text)
        return std::nullopt;
    for (const TextKeeping keeping : {TextKeeping::Length, TextKeeping::Keyed, TextKeeping::Text})
        if (TextKeepingName(keeping) == *text)
            return keeping;
    line.Fail("\"" + std::string(name) + "\" is \"length\", \"keyed\" or \"text\", not " + Echoed(*text));
    return std::nullopt;
}

// The members after "format" and "version".
std::optional<SessionHeader> ReadHeaderFields(LineReader &line, int64_t version)
{
    SessionHeader header;
    header.version = version;
    const std::optional<std::string> started = line.Text("started");
    const std::optional<std::string> host = line.Text("host");
    const std::optional<int64_t> process = line.Number("process", 0, INT64_MAX);
    const std::optional<std::string> proxy = line.Text("proxy");
    const std::optional<std::string> target = line.Text("target");
    const std::optional<std::string> targetSha256 = line.Text("targetSha256");
    const std::optional<TextKeeping> commands = ReadKeeping(line, "commands");
    const std::optional<TextKeeping> replies = ReadKeeping(line, "replies");
    const std::optional<std::string> names = line.Text("names");
    if (names && *names != "masked" && *names != "kept")
        line.Fail("\"names\" is \"masked\" or \"kept\", not " + Echoed(*names));
    if (targetSha256 && !targetSha256->empty() && !IsLowerHex(*targetSha256, 64))
        line.Fail("\"targetSha256\" is 64 lower-case hex digits, or \"\" when no library was loaded");
    if (!line.Finish())
        return std::nullopt;
    header.started = *started;
    header.host = *host;
    header.process = *process;
    header.proxyVersion = *proxy;
    header.target = *target;
    header.targetSha256 = *targetSha256;
    header.commands = *commands;
    header.replies = *replies;
    header.namesKept = *names == "kept";
    return header;
}

std::string FileKind([[maybe_unused]] unsigned mode)
{
#ifdef S_ISFIFO
    if (S_ISFIFO(mode))
        return "a named pipe";
#endif
#ifdef S_ISSOCK
    if (S_ISSOCK(mode))
        return "a socket";
#endif
#ifdef S_ISBLK
    if (S_ISBLK(mode))
        return "a block device";
#endif
    if (S_ISCHR(mode))
        return "a device";
    return "not a plain file";
}

} // namespace

struct SessionReader::State
{
    enum class LineRead
    {
        Line,
        End,
        CutShort,
        TooLong,
        Failed
    };

    std::FILE *file = nullptr;
    bool ownsFile = false;
    std::optional<std::string_view> text;
    size_t textAt = 0;
    std::vector<char> chunk = std::vector<char>(64 * 1024);
    size_t chunkAt = 0;
    size_t chunkEnd = 0;
    bool atEof = false;

    std::string line;
    JsonLineParser parser;
    size_t lineNumber = 0;
    std::string previousSum;
    SessionHeader header;
    std::string error;
    bool complete = false;
    bool finished = false;

    // The sequence check: the highest seq seen, the runs of lower ones not seen yet (first ->
    // last and the line that jumped over them), and the began lines whose call line may follow.
    int64_t highest = 0;
    std::map<int64_t, std::pair<int64_t, size_t>> missing;
    std::set<int64_t> beganOpen;
    int64_t calls = 0, notifications = 0, problems = 0, began = 0;

    ~State()
    {
        if (file && ownsFile)
            std::fclose(file);
    }

    LineRead ReadLine()
    {
        line.clear();
        if (text) {
            if (textAt >= text->size())
                return LineRead::End;
            const size_t end = text->find('\n', textAt);
            const size_t length = (end == std::string_view::npos ? text->size() : end) - textAt;
            if (length > kLongestLine)
                return LineRead::TooLong;
            line.assign(text->substr(textAt, length));
            textAt += length + 1;
            return end == std::string_view::npos ? LineRead::CutShort : LineRead::Line;
        }
        for (;;) {
            if (chunkAt == chunkEnd) {
                if (atEof)
                    return line.empty() ? LineRead::End : LineRead::CutShort;
                chunkAt = 0;
                chunkEnd = std::fread(chunk.data(), 1, chunk.size(), file);
                if (chunkEnd == 0) {
                    if (std::ferror(file)) {
                        error = std::string("cannot read the file: ") + std::strerror(errno);
                        return LineRead::Failed;
                    }
                    atEof = true;
                }
                continue;
            }
            const char *from = chunk.data() + chunkAt;
            const auto *feed = static_cast<const char *>(std::memchr(from, '\n', chunkEnd - chunkAt));
            const size_t length = feed ? static_cast<size_t>(feed - from) : chunkEnd - chunkAt;
            if (line.size() + length > kLongestLine)
                return LineRead::TooLong;
            line.append(from, length);
            chunkAt += length;
            if (feed) {
                ++chunkAt;
                return LineRead::Line;
            }
        }
    }

    std::nullopt_t Fail(const std::string &why)
    {
        if (error.empty())
            error = "line " + std::to_string(lineNumber) + ": " + why;
        else if (error.rfind("line ", 0) != 0)
            error = "line " + std::to_string(lineNumber) + ": " + error;
        finished = true;
        return std::nullopt;
    }

    // The next line as a JSON object (until the line after), or nullptr with the reason in `error`.
    const JsonValue *NextObject()
    {
        const LineRead read = ReadLine();
        ++lineNumber;
        switch (read) {
        case LineRead::End:
            --lineNumber;
            finished = true;
            return nullptr;
        case LineRead::CutShort:
            Fail("the line is cut short (no line feed at its end): the file is truncated");
            return nullptr;
        case LineRead::TooLong:
            Fail("longer than " + std::to_string(kLongestLine) + " bytes");
            return nullptr;
        case LineRead::Failed:
            Fail(error);
            return nullptr;
        case LineRead::Line:
            break;
        }
        if (line.find('\r') != std::string::npos) {
            Fail("the line ends with CR LF: session files end their lines with LF alone");
            return nullptr;
        }
        const JsonValue *object = parser.Parse(line);
        if (!object)
            Fail(parser.Error());
        return object;
    }

    // The line ends with its "sum", which chains it to the line before.
    bool SumMatches(const JsonValue &object)
    {
        const std::string_view raw = line;
        const JsonValue *sum = object.members.empty() || object.members.back().name != "sum"
                                   ? nullptr
                                   : &object.members.back().value;
        if (!sum || sum->kind != JsonValue::Kind::Text || !IsLowerHex(sum->text, kSumDigits)) {
            Fail("the line does not end with its \"sum\" (16 lower-case hex digits)");
            return false;
        }
        const std::string tail = std::string(kSumMember) + std::string(sum->text) + "\"}";
        const size_t sumAt = raw.size() > tail.size() ? raw.size() - tail.size() : 0;
        if (sumAt == 0 || raw.substr(sumAt) != tail || (raw[sumAt - 1] != ',' && sumAt != 1)) {
            Fail("the line does not end with its \"sum\" (16 lower-case hex digits)");
            return false;
        }
        const size_t sealedLength = raw[sumAt - 1] == ',' ? sumAt - 1 : sumAt;
        if (SumOf(previousSum, raw.substr(0, sealedLength)) != sum->text) {
            Fail("the line's sum does not match: the file was changed after it was written");
            return false;
        }
        previousSum = sum->text;
        return true;
    }

    static std::string Gap(int64_t first, int64_t last)
    {
        return "seq " + std::to_string(first) + " is missing (the file jumps from " +
               std::to_string(first - 1) + " to " + std::to_string(last + 1) + ")";
    }

    bool FailAtGap()
    {
        const auto &[first, rest] = *missing.begin();
        lineNumber = rest.second;
        Fail(Gap(first, rest.first));
        return false;
    }

    // Each seq once; a began line's call line may follow it with the same seq, never precede it.
    bool Sequenced(int64_t seq, bool isBegan, bool isCall)
    {
        if (seq > highest) {
            if (seq > highest + 1)
                missing[highest + 1] = {seq - 1, lineNumber};
            highest = seq;
        } else {
            auto gap = missing.upper_bound(seq);
            if (gap != missing.begin() && (--gap)->second.first >= seq) {
                const auto [first, rest] = *gap;
                missing.erase(gap);
                if (first < seq)
                    missing[first] = {seq - 1, rest.second};
                if (seq < rest.first)
                    missing[seq + 1] = rest;
            } else if (isCall && beganOpen.erase(seq) == 1) {
                return true;
            } else {
                Fail("seq " + std::to_string(seq) + " is repeated");
                return false;
            }
        }
        if (isBegan)
            beganOpen.insert(seq);
        if (missing.size() + beganOpen.size() > kMostAwaited)
            return FailAtGap();
        return true;
    }

    bool Ended(const EndEvent &end)
    {
        const auto counted = [&](const char *what, int64_t said, int64_t held) {
            if (said == held)
                return true;
            Fail("the end record counts " + std::to_string(said) + " " + what + ", the file holds " +
                 std::to_string(held));
            return false;
        };
        if (!counted("calls", end.calls, calls) ||
            !counted("notifications", end.notifications, notifications) ||
            !counted("problems", end.problems, problems) || !counted("began lines", end.began, began))
            return false;
        if (!missing.empty() && !end.sizeCapReached)
            return FailAtGap();
        complete = true;
        return true;
    }

    bool ReadHeader()
    {
        const JsonValue *object = NextObject();
        if (!object) {
            if (error.empty()) {
                lineNumber = 1;
                Fail("the file is empty: no session header");
            }
            return false;
        }
        LineReader fields(*object);
        const std::optional<std::string> format = fields.Text("format");
        if (format && *format != kSessionFormat) {
            Fail("not a session file: \"format\" is not \"" + std::string(kSessionFormat) + "\"");
            return false;
        }
        const std::optional<int64_t> version = fields.Number("version", 0, INT64_MAX);
        if (version && *version != kSessionVersion) {
            Fail("session format version " + std::to_string(*version) +
                 " is not supported (this reads version " + std::to_string(kSessionVersion) + ")");
            return false;
        }
        if (!fields.Error().empty()) {
            Fail(fields.Error());
            return false;
        }
        if (!SumMatches(*object))
            return false;
        fields.Take("sum", JsonValue::Kind::Text, true);
        std::optional<SessionHeader> read = ReadHeaderFields(fields, *version);
        if (!read) {
            Fail(fields.Error());
            return false;
        }
        header = std::move(*read);
        return true;
    }

    std::optional<SessionEvent> Next()
    {
        if (finished)
            return std::nullopt;
        const JsonValue *object = NextObject();
        if (!object)
            return std::nullopt;
        if (complete)
            return Fail("a line follows the end record");
        if (!SumMatches(*object))
            return std::nullopt;
        LineReader fields(*object);
        fields.Take("sum", JsonValue::Kind::Text, true);
        std::optional<SessionEvent> event = ReadEvent(fields, header);
        if (!event)
            return Fail(fields.Error());
        bool fine = true;
        if (const auto *call = std::get_if<CallEvent>(&*event)) {
            ++calls;
            fine = Sequenced(call->seq, false, true);
        } else if (const auto *notification = std::get_if<NotificationEvent>(&*event)) {
            ++notifications;
            fine = Sequenced(notification->seq, false, false);
        } else if (const auto *beganLine = std::get_if<BeganEvent>(&*event)) {
            ++began;
            fine = Sequenced(beganLine->seq, true, false);
        } else if (const auto *end = std::get_if<EndEvent>(&*event)) {
            fine = Ended(*end);
        } else {
            ++problems;
        }
        if (!fine)
            return std::nullopt;
        return event;
    }
};

SessionReader::SessionReader(std::unique_ptr<State> state) : state_(std::move(state))
{}

SessionReader::~SessionReader() = default;

std::unique_ptr<SessionReader> SessionReader::Open(const std::string &path, std::string &error)
{
    auto state = std::make_unique<State>();
    const std::string named = tolvex::Quoted(path, '"', 200);
    if (path == "-") {
        state->file = stdin;
#ifdef _WIN32
        // Bytes as they are: a CR before LF is the file's, to be refused, not the console's.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
    } else {
        struct stat info
        {
        };
        if (stat(path.c_str(), &info) != 0) {
            error = "cannot open the session file " + named + ": " + std::strerror(errno);
            return nullptr;
        }
        if (S_ISDIR(info.st_mode)) {
            error = named + " is a directory, not a session file";
            return nullptr;
        }
        const auto notRegular = [&](unsigned mode) {
            return named + " is not a regular file (it is " + FileKind(mode) +
                   "): a session is read from a file, or from standard input as \"-\"";
        };
        if (!S_ISREG(info.st_mode)) {
            error = notRegular(info.st_mode);
            return nullptr;
        }
#ifdef _WIN32
        state->file = std::fopen(path.c_str(), "rb");
#else
        // Opened without waiting, so that a file swapped for a named pipe meanwhile cannot block.
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (descriptor >= 0) {
            struct stat opened
            {
            };
            if (fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
                error = notRegular(opened.st_mode);
                ::close(descriptor);
                return nullptr;
            }
            ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
            state->file = ::fdopen(descriptor, "rb");
            if (!state->file)
                ::close(descriptor);
        }
#endif
        if (!state->file) {
            error = "cannot open the session file " + named + ": " + std::strerror(errno);
            return nullptr;
        }
        state->ownsFile = true;
    }
    if (!state->ReadHeader()) {
        error = state->error;
        return nullptr;
    }
    return std::unique_ptr<SessionReader>(new SessionReader(std::move(state)));
}

std::unique_ptr<SessionReader> SessionReader::OverText(std::string_view fileText, std::string &error)
{
    auto state = std::make_unique<State>();
    state->text = fileText;
    if (!state->ReadHeader()) {
        error = state->error;
        return nullptr;
    }
    return std::unique_ptr<SessionReader>(new SessionReader(std::move(state)));
}

const SessionHeader &SessionReader::Header() const
{
    return state_->header;
}

std::optional<SessionEvent> SessionReader::Next()
{
    return state_->Next();
}

const std::string &SessionReader::Error() const
{
    return state_->error;
}

bool SessionReader::Complete() const
{
    return state_->complete;
}

size_t SessionReader::LineNumber() const
{
    return state_->lineNumber;
}

namespace {

SessionParse ReadAll(std::unique_ptr<SessionReader> reader, const std::string &error)
{
    if (!reader)
        return {std::nullopt, error};
    Session session;
    session.header = reader->Header();
    while (std::optional<SessionEvent> event = reader->Next())
        session.events.push_back(std::move(*event));
    if (!reader->Error().empty())
        return {std::nullopt, reader->Error()};
    session.complete = reader->Complete();
    return {std::move(session), ""};
}

} // namespace

SessionParse ParseSession(std::string_view fileText)
{
    std::string error;
    std::unique_ptr<SessionReader> reader = SessionReader::OverText(fileText, error);
    return ReadAll(std::move(reader), error);
}

SessionParse ReadSessionFile(const std::string &path)
{
    std::string error;
    std::unique_ptr<SessionReader> reader = SessionReader::Open(path, error);
    return ReadAll(std::move(reader), error);
}

} // namespace tolvexrec

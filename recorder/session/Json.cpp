// Session lines parsed by RapidJSON's event reader, in place, with the session's own rules on top:
// RapidJSON takes the JSON, and the handler and the stream below refuse what a session line does
// not use, saying where, as the line's column.
#include "Json.h"

#include "TextHelpers.h"

#include <rapidjson/reader.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace tolvexrec {
namespace {

// Objects inside objects go no deeper than a session needs, so that no line can exhaust the stack:
// the line's object and three levels inside it.
constexpr int kDeepestNesting = 4;

// A text holds bytes written in printable ASCII: a raw byte above it is refused (RapidJSON refuses
// those below), and a \u escape stands for one byte.
struct SessionBytes
{
    using Ch = char;
    enum
    {
        supportUnicode = 0
    };

    template <typename OutputStream> static void Encode(OutputStream &os, unsigned code)
    {
        // An escape above \u00FF is refused by the handler, which sees the line as written.
        os.Put(static_cast<char>(code & 0xFF));
    }

    template <typename InputStream, typename OutputStream>
    static bool Validate(InputStream &is, OutputStream &os)
    {
        const char c = is.Take();
        os.Put(c);
        return static_cast<unsigned char>(c) <= 0x7E;
    }
};

// The copy of the line, read and decoded in place: what RapidJSON's in-place reading asks of a
// stream, ending at the NUL put after the line.
class LineStream
{
public:
    using Ch = char;

    explicit LineStream(char *line) : head_(line), src_(line) {}

    char Peek() const { return *src_; }
    char Take() { return *src_++; }
    size_t Tell() const { return static_cast<size_t>(src_ - head_); }
    // Where the text read last (or being read) begins, after its opening quote.
    size_t TextStart() const { return static_cast<size_t>(textStart_ - head_); }

    char *PutBegin() { return dst_ = textStart_ = src_; }
    void Put(char c) { *dst_++ = c; }
    void Flush() {}
    size_t PutEnd(char *begin) { return static_cast<size_t>(dst_ - begin); }

private:
    char *head_;
    char *src_;
    char *dst_ = nullptr;
    char *textStart_ = nullptr;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// RapidJSON finds this by the stream's type, in place of its own that takes CR and LF as blanks too:
// a line's blanks are space and tab.
void SkipWhitespace(LineStream &stream)
{
    while (IsBlank(stream.Peek()))
        stream.Take();
}

std::string At(size_t offset, const std::string &why)
{
    return "column " + std::to_string(offset + 1) + ": " + why;
}

std::string ByteInText(std::string_view line, size_t offset)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(line[offset]));
    return At(offset, std::string("byte ") + hex +
                          " inside a text: bytes outside printable ASCII are written as \\u00XX");
}

std::string NotAValue(size_t offset)
{
    return At(offset, "expected an object, a text, a whole number, true, false or null");
}

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Where the first whole \u escape above \u00FF whose backslash is in line[from, to) ends, or npos.
size_t WideEscapeEnd(std::string_view line, size_t from, size_t to)
{
    for (size_t at = from; at < to && at + 1 < line.size(); ++at) {
        if (line[at] != '\\')
            continue;
        if (line[++at] != 'u')
            continue;
        unsigned code = 0;
        size_t digits = 0;
        for (; digits < 4 && at + 1 < line.size() && IsHex(line[at + 1]); ++digits) {
            const char c = line[++at];
            code = code * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        if (digits == 4 && code > 0xFF)
            return at + 1;
    }
    return std::string_view::npos;
}

std::string WideEscape(size_t end)
{
    return At(end, "texts hold bytes: \\u escapes above \\u00FF are not used");
}

// Why the number around `offset` is not a whole number of 64 bits: a fraction, an exponent, too
// many digits, or no digits at all. The column is the character at fault.
std::string NumberError(std::string_view line, size_t offset)
{
    const auto inNumber = [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    size_t at = offset;
    while (at > 0 && inNumber(line[at - 1]))
        --at;
    if (at < line.size() && line[at] == '-')
        ++at;
    const size_t first = at;
    uint64_t magnitude = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
        const auto digit = static_cast<uint64_t>(line[at] - '0');
        if (magnitude > (static_cast<uint64_t>(INT64_MAX) - digit) / 10)
            return At(at, "a number out of range");
        magnitude = magnitude * 10 + digit;
    }
    if (at == first)
        return At(at, "expected digits");
    return At(at, "only whole numbers are used");
}

// Turns RapidJSON's events into the line's values, refusing arrays, numbers that are not whole,
// escapes above \u00FF, repeated names and objects nested too deep.
class Handler
{
public:
    Handler(std::string_view line, const LineStream &stream, std::vector<JsonMember> &pending,
            JsonValue &object)
        : line_(line), stream_(stream), pending_(pending), object_(object)
    {}

    const std::string &Error() const { return error_; }

    bool Null() { return Set(JsonValue::Kind::Null); }

    bool Bool(bool value)
    {
        Slot().boolean = value;
        return Set(JsonValue::Kind::Boolean);
    }

    bool Int(int value) { return Number(value); }
    bool Uint(unsigned value) { return Number(value); }
    // A number's digits must fit a positive int64 (as they always had to), so -2^63 is refused.
    bool Int64(int64_t value) { return value != INT64_MIN ? Number(value) : NotWhole(); }
    bool Uint64(uint64_t value)
    {
        return value <= INT64_MAX ? Number(static_cast<int64_t>(value)) : NotWhole();
    }
    bool Double(double) { return NotWhole(); }
    // Asked for by the reader's template; called only when numbers are read as texts, which this
    // reader is not asked to do.
    bool RawNumber(const char *, rapidjson::SizeType, bool) { return NotWhole(); }

    bool String(const char *text, rapidjson::SizeType length, bool)
    {
        if (!OnlyByteEscapes(length))
            return false;
        Slot().text = std::string_view(text, length);
        return Set(JsonValue::Kind::Text);
    }

    bool StartObject()
    {
        if (depth_ == kDeepestNesting)
            return Fail(stream_.Tell() - 1, "objects nested too deep");
        opened_[static_cast<size_t>(depth_++)] = pending_.size();
        return true;
    }

    bool Key(const char *text, rapidjson::SizeType length, bool)
    {
        if (!OnlyByteEscapes(length))
            return false;
        const std::string_view name(text, length);
        for (size_t member = opened_[static_cast<size_t>(depth_ - 1)]; member < pending_.size(); ++member)
            if (pending_[member].name == name)
                return Fail(stream_.Tell(), "the member " + tolvex::Quoted(name, '"', 40) + " appears twice");
        pending_.push_back({name, {}});
        return true;
    }

    bool EndObject(rapidjson::SizeType)
    {
        const size_t first = opened_[static_cast<size_t>(--depth_)];
        JsonValue &object = depth_ == 0 ? object_ : pending_[first - 1].value;
        object.kind = JsonValue::Kind::Object;
        object.members.assign(std::make_move_iterator(pending_.begin() + static_cast<std::ptrdiff_t>(first)),
                              std::make_move_iterator(pending_.end()));
        pending_.resize(first);
        return true;
    }

    bool StartArray()
    {
        error_ = NotAValue(stream_.Tell() - 1);
        return false;
    }
    bool EndArray(rapidjson::SizeType) { return false; } // never reached: arrays end at their start

private:
    // The value of the member whose name came last: the root is an object, arrays are refused.
    JsonValue &Slot() { return pending_.back().value; }

    bool Set(JsonValue::Kind kind)
    {
        Slot().kind = kind;
        return true;
    }

    bool Number(int64_t value)
    {
        Slot().number = value;
        return Set(JsonValue::Kind::Number);
    }

    bool NotWhole()
    {
        error_ = NumberError(line_, stream_.Tell());
        return false;
    }

    bool Fail(size_t offset, const std::string &why)
    {
        error_ = At(offset, why);
        return false;
    }

    // RapidJSON decodes the text in place, starting where it was written; where it came out
    // shorter it held escapes, and the line as written shows whether one was above \u00FF.
    bool OnlyByteEscapes(rapidjson::SizeType length)
    {
        const size_t from = stream_.TextStart();
        const size_t to = stream_.Tell() - 1;
        if (to - from == length)
            return true;
        const size_t wide = WideEscapeEnd(line_, from, to);
        if (wide == std::string_view::npos)
            return true;
        error_ = WideEscape(wide);
        return false;
    }

    std::string_view line_;
    const LineStream &stream_;
    std::vector<JsonMember> &pending_;
    JsonValue &object_;
    std::array<size_t, kDeepestNesting> opened_{}; // where each open object's members start
    int depth_ = 0;
    std::string error_;
};

bool IsInText(rapidjson::ParseErrorCode code)
{
    switch (code) {
    case rapidjson::kParseErrorStringMissQuotationMark:
    case rapidjson::kParseErrorStringInvalidEncoding:
    case rapidjson::kParseErrorStringEscapeInvalid:
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
        return true;
    default:
        return false;
    }
}

// RapidJSON's reason, said as the session's reader says it, at the character at fault.
std::string Described(std::string_view line, rapidjson::ParseErrorCode code, size_t offset)
{
    switch (code) {
    case rapidjson::kParseErrorObjectMissName:
        return At(offset, "expected a member name in double quotes");
    case rapidjson::kParseErrorObjectMissColon:
        return At(offset, "expected ':'");
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
        // RapidJSON ends a number at a leading zero.
        if (offset > 0 && line[offset - 1] == '0' && line[offset] >= '0' && line[offset] <= '9')
            return At(offset - 1, "a whole number has no leading zeros");
        return At(offset, "expected ','");
    case rapidjson::kParseErrorValueInvalid: {
        // RapidJSON stops inside a word it began to read: the column is the word's first.
        size_t start = offset;
        while (start > 0 && std::string_view("truefalsn-").find(line[start - 1]) != std::string_view::npos)
            --start;
        if (start < line.size() && line[start] == '-')
            return NumberError(line, start + 1);
        return start >= line.size() ? At(start, "the line ends inside the object") : NotAValue(start);
    }
    case rapidjson::kParseErrorNumberTooBig:
    case rapidjson::kParseErrorNumberMissFraction:
    case rapidjson::kParseErrorNumberMissExponent:
        return NumberError(line, offset);
    case rapidjson::kParseErrorStringMissQuotationMark:
        return offset >= line.size() ? At(offset, "the line ends inside a text") : ByteInText(line, offset);
    case rapidjson::kParseErrorStringInvalidEncoding:
        return ByteInText(line, offset);
    case rapidjson::kParseErrorStringEscapeInvalid:
        // At the backslash of an unknown escape, or at a control byte written as it is.
        if (line[offset] != '\\')
            return ByteInText(line, offset);
        if (offset + 1 >= line.size())
            return At(offset + 1, "the line ends inside a text");
        return At(offset + 1,
                  "unknown escape after a backslash: " + tolvex::Quoted(line.substr(offset + 1, 1), '\'', 8));
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex: {
        size_t at = offset + 2;
        while (at < line.size() && IsHex(line[at]))
            ++at;
        return At(at, "\\u must be followed by four hex digits");
    }
    default:
        break;
    }
    return At(offset, "not JSON");
}

} // namespace

const JsonValue *JsonValue::Member(std::string_view name) const
{
    for (const JsonMember &member : members)
        if (member.name == name)
            return &member.value;
    return nullptr;
}

const JsonValue *JsonLineParser::Parse(std::string_view line)
{
    error_.clear();
    size_t start = 0;
    while (start < line.size() && IsBlank(line[start]))
        ++start;
    if (start == line.size() || line[start] != '{') {
        error_ = At(start, "a line must hold one JSON object, starting with '{'");
        return nullptr;
    }
    copy_.assign(line.begin(), line.end());
    copy_.push_back('\0');
    pending_.clear();
    object_.members.clear();

    LineStream stream(copy_.data());
    Handler handler(line, stream, pending_, object_);
    rapidjson::GenericReader<SessionBytes, SessionBytes> reader;
    constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseValidateEncodingFlag |
                                rapidjson::kParseStopWhenDoneFlag;
    const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, handler);
    if (result.IsError()) {
        // An escape above \u00FF earlier in the text is the first thing wrong, or the one at the
        // offset: RapidJSON reports a surrogate pair's faults at the first escape's backslash.
        const size_t wide = IsInText(result.Code())
                                ? WideEscapeEnd(line, stream.TextStart(), result.Offset() + 1)
                                : std::string_view::npos;
        error_ = result.Code() == rapidjson::kParseErrorTermination ? handler.Error()
                 : wide != std::string_view::npos                   ? WideEscape(wide)
                                                  : Described(line, result.Code(), result.Offset());
        return nullptr;
    }
    size_t end = stream.Tell();
    while (end < line.size() && IsBlank(line[end]))
        ++end;
    if (end != line.size()) {
        error_ = At(end, "unexpected characters after the object");
        return nullptr;
    }
    return &object_;
}

// Adds to the end of out and keeps what is there, so a caller can build a line piece by piece.
void AppendJsonText(std::string &out, std::string_view bytes)
{
    // Not RapidJSON's writer: it writes \b and \f as such and DEL as it is, and the format writes
    // every byte outside printable ASCII as \u00XX.
    out += '"';
    for (const char c : bytes) {
        // Where char is signed, a byte from 0x80 up would otherwise reach %04X as a negative
        // number and print eight digits.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte > 0x7E) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04X", byte);
                out += escape;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

} // namespace tolvexrec

/*
 * Reads one session line into a tree of values, and writes byte strings as JSON texts.
 * ParseJsonObject makes a Parser for the line; Run starts the descent, in which ParseValue and
 * ParseMembers call each other for nested objects while ParseText and ParseNumber take the leaves.
 * The steps share one position and one error text: a step that fails records why, and the failure
 * passes up until Run returns it without a value. What AppendJsonText writes, ParseText reads back
 * to the same bytes.
 */
#include "Json.h"

#include "TextHelpers.h"

#include <cstdio>

namespace tolvexrec {
namespace {

// Objects inside objects go no deeper than a session needs, so that no line can exhaust the stack.
constexpr int kDeepestNesting = 4;

// Good for one Run, since neither the position nor the error is reset. It holds only a view, so
// the line's storage must outlive it.
class Parser
{
public:
    explicit Parser(std::string_view line) : line_(line) {}

    JsonParse Run()
    {
        SkipBlanks();
        if (!Peek('{'))
            return Fail("a line must hold one JSON object, starting with '{'");
        std::optional<JsonValue> value = ParseValue(0);
        if (!value)
            return {std::nullopt, error_};
        SkipBlanks();
        // Only blanks may follow the closing brace, so two objects on one line are refused.
        if (at_ != line_.size())
            return Fail("unexpected characters after the object");
        return {std::move(value), ""};
    }

private:
    JsonParse Fail(const std::string &why)
    {
        SetError(why);
        return {std::nullopt, error_};
    }

    // Keeps the first error only. The column is taken from at_ at this moment, so callers set the
    // error while at_ still stands at the offending place; at_ 0 is column 1.
    void SetError(const std::string &why)
    {
        if (error_.empty())
            error_ = "column " + std::to_string(at_ + 1) + ": " + why;
    }

    bool Peek(char c) const { return at_ < line_.size() && line_[at_] == c; }

    void SkipBlanks()
    {
        while (at_ < line_.size() && (line_[at_] == ' ' || line_[at_] == '\t'))
            ++at_;
    }

    // Skips blanks first, so that an error points at the character in the way and not at a blank
    // before it.
    bool Expect(char c)
    {
        SkipBlanks();
        if (Peek(c)) {
            ++at_;
            return true;
        }
        SetError(std::string("expected '") + c + "'");
        return false;
    }

    // The first character after the blanks decides the kind. Failing steps have already set the
    // error, so an empty result needs no further explanation from the caller.
    std::optional<JsonValue> ParseValue(int depth)
    {
        SkipBlanks();
        if (at_ >= line_.size()) {
            SetError("the line ends inside the object");
            return std::nullopt;
        }
        JsonValue value;
        const char c = line_[at_];
        if (c == '{') {
            // The outermost object has depth 0, so four levels are accepted and a fifth, met at
            // depth 4, is refused before any recursion into it.
            if (depth >= kDeepestNesting) {
                SetError("objects nested too deep");
                return std::nullopt;
            }
            value.kind = JsonValue::Kind::Object;
            if (!ParseMembers(value, depth + 1))
                return std::nullopt;
        } else if (c == '"') {
            value.kind = JsonValue::Kind::Text;
            std::optional<std::string> text = ParseText();
            if (!text)
                return std::nullopt;
            value.text = std::move(*text);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            value.kind = JsonValue::Kind::Number;
            if (!ParseNumber(value.number))
                return std::nullopt;
        } else if (line_.substr(at_, 4) == "true" || line_.substr(at_, 5) == "false") {
            // Letters directly after the word, as in "truer", are not noticed here; ParseMembers
            // refuses them because it needs a comma or a brace next.
            value.kind = JsonValue::Kind::Boolean;
            value.boolean = c == 't';
            at_ += value.boolean ? 4 : 5;
        } else if (line_.substr(at_, 4) == "null") {
            // The value is Null by default, so only the position moves.
            at_ += 4;
        } else {
            SetError("expected an object, a text, a whole number, true, false or null");
            return std::nullopt;
        }
        return value;
    }

    // Called with at_ on the opening brace. Each round reads a name, a colon and a value, then
    // needs '}' or a comma. After a comma another name must come, so the trailing comma in
    // {"a":1,} is an error.
    bool ParseMembers(JsonValue &object, int depth)
    {
        ++at_; // '{'
        SkipBlanks();
        if (Peek('}')) {
            ++at_;
            return true;
        }
        for (;;) {
            SkipBlanks();
            if (!Peek('"')) {
                SetError("expected a member name in double quotes");
                return false;
            }
            std::optional<std::string> name = ParseText();
            if (!name)
                return false;
            // Checked before the value is read; this keeps names unique, so that Member has a
            // single answer.
            if (object.Member(*name)) {
                SetError("the member " + tolvexsim::Quoted(*name, '"', 40) + " appears twice");
                return false;
            }
            if (!Expect(':'))
                return false;
            std::optional<JsonValue> value = ParseValue(depth);
            if (!value)
                return false;
            object.members.emplace_back(std::move(*name), std::move(*value));
            SkipBlanks();
            if (Peek('}')) {
                ++at_;
                return true;
            }
            if (!Expect(','))
                return false;
        }
    }

    // Writes to number only on success. Leading zeros are accepted: 007 gives 7.
    bool ParseNumber(int64_t &number)
    {
        const bool negative = Peek('-');
        if (negative)
            ++at_;
        const size_t first = at_;
        uint64_t magnitude = 0;
        while (at_ < line_.size() && line_[at_] >= '0' && line_[at_] <= '9') {
            const auto digit = static_cast<uint64_t>(line_[at_] - '0');
            // Tested before multiplying, so magnitude never passes INT64_MAX: after
            // 922337203685477580 a digit 7 is accepted and an 8 refused. The bound also holds for
            // negative numbers, so the lowest one accepted is -9223372036854775807.
            if (magnitude > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) {
                SetError("a number out of range");
                return false;
            }
            magnitude = magnitude * 10 + digit;
            ++at_;
        }
        if (at_ == first) {
            SetError("expected digits");
            return false;
        }
        // Gives the real reason; otherwise 1.5 would be read as 1 and the complaint would be about
        // a missing comma.
        if (at_ < line_.size() && (line_[at_] == '.' || line_[at_] == 'e' || line_[at_] == 'E')) {
            SetError("only whole numbers are used");
            return false;
        }
        number = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        return true;
    }

    // Called with at_ on the opening quote; on success it leaves at_ just past the closing one.
    std::optional<std::string> ParseText()
    {
        ++at_; // '"'
        std::string text;
        while (at_ < line_.size()) {
            // Unsigned, so that a byte such as 0xE9 compares as 233 and not as a negative number
            // where char is signed.
            const auto c = static_cast<unsigned char>(line_[at_]);
            if (c == '"') {
                ++at_;
                return text;
            }
            if (c < 0x20 || c > 0x7E) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", c);
                SetError(std::string("byte ") + hex +
                         " inside a text: bytes outside printable ASCII are "
                         "written as \\u00XX");
                return std::nullopt;
            }
            ++at_;
            if (c != '\\') {
                text += static_cast<char>(c);
                continue;
            }
            // A backslash was the last character: leave the loop for the error about an unfinished
            // text.
            if (at_ >= line_.size())
                break;
            const char escape = line_[at_++];
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                text += escape;
                break;
            case 'b':
                text += '\b';
                break;
            case 'f':
                text += '\f';
                break;
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case 't':
                text += '\t';
                break;
            case 'u': {
                unsigned code = 0;
                for (int i = 0; i < 4; ++i) {
                    // Past the end of the line a NUL is used; it is no hex digit, so an escape cut
                    // short fails below.
                    const char h = at_ < line_.size() ? line_[at_] : '\0';
                    const int digit = h >= '0' && h <= '9'   ? h - '0'
                                      : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                      : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                             : -1;
                    if (digit < 0) {
                        SetError("\\u must be followed by four hex digits");
                        return std::nullopt;
                    }
                    code = code * 16 + static_cast<unsigned>(digit);
                    ++at_;
                }
                if (code > 0xFF) {
                    SetError("texts hold bytes: \\u escapes above \\u00FF are not used");
                    return std::nullopt;
                }
                text += static_cast<char>(code);
                break;
            }
            default:
                // Steps back so that the column reported is that of the unknown character.
                --at_;
                SetError("unknown escape after a backslash: " +
                         tolvexsim::Quoted(std::string(1, escape), '\'', 8));
                return std::nullopt;
            }
        }
        SetError("the line ends inside a text");
        return std::nullopt;
    }

    std::string_view line_;
    size_t at_ = 0;
    std::string error_;
};

} // namespace

// The pointer leads into members, so it may dangle once a member is added or the value is
// destroyed.
const JsonValue *JsonValue::Member(std::string_view name) const
{
    for (const auto &member : members)
        if (member.first == name)
            return &member.second;
    return nullptr;
}

JsonParse ParseJsonObject(std::string_view line)
{
    return Parser(line).Run();
}

// Adds to the end of out and keeps what is there, so a caller can build a line piece by piece.
void AppendJsonText(std::string &out, std::string_view bytes)
{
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

// The small part of JSON that session lines use: one object per line whose values are objects,
// texts, whole numbers, true, false or null. Texts carry bytes, not characters: a byte outside
// printable ASCII is written as \u00XX, so that any byte a reader library hands over survives
// the round trip and the line stays printable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvexrec {

struct JsonMember;

// A value of a parsed line. Its texts and names are views into the parser's copy of the line.
struct JsonValue
{
    enum class Kind
    {
        Null,
        Boolean,
        Number,
        Text,
        Object
    };
    Kind kind = Kind::Null;
    bool boolean = false;
    int64_t number = 0;
    std::string_view text;
    std::vector<JsonMember> members; // in the line's order, names unique

    // The member of that name, or nullptr.
    const JsonValue *Member(std::string_view name) const;
};

struct JsonMember
{
    std::string_view name;
    JsonValue value;
};

// Parses session lines one at a time, strictly, in place in a copy of the line that it keeps and
// reuses: what a parse gives holds until the next one.
class JsonLineParser
{
public:
    // The object on the line, or nullptr and Error() says why ("column N: ...", counted from 1).
    const JsonValue *Parse(std::string_view line);
    const std::string &Error() const { return error_; }

private:
    std::vector<char> copy_;
    std::vector<JsonMember> pending_; // the members of the objects still open, outermost first
    JsonValue object_;
    std::string error_;
};

// `bytes` as a JSON text, quotes included.
void AppendJsonText(std::string &out, std::string_view bytes);

} // namespace tolvexrec

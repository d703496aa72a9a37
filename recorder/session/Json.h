// The small part of JSON that session lines use: one object per line whose values are objects,
// texts, whole numbers, true, false or null. Texts carry bytes, not characters: a byte outside
// printable ASCII is written as \u00XX, so that any byte a reader library hands over survives
// the round trip and the line stays printable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvexrec {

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
    std::string text;
    std::vector<std::pair<std::string, JsonValue>> members; // in the line's order, names unique

    // The member of that name, or nullptr.
    const JsonValue *Member(std::string_view name) const;
};

// The object on one line, or why it is not one (the column counted from 1).
struct JsonParse
{
    std::optional<JsonValue> value;
    std::string error;
};
JsonParse ParseJsonObject(std::string_view line);

// `bytes` as a JSON text, quotes included.
void AppendJsonText(std::string &out, std::string_view bytes);

} // namespace tolvexrec

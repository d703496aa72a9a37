// Any bytes as a simulator command line: the parser either gives a command or a rejection that is
// one short line of printable ASCII, and never shows a key command's words.
#include "CommandParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char *>(data), size);
    const tolvexsim::ParsedCommand parsed = tolvexsim::ParseCommand(line);
    if (parsed.command.has_value())
        return 0;
    // The longest rejection: a usage text, or a cut word with its escapes and the words around.
    if (parsed.error.rfind("ERROR: ", 0) != 0 || parsed.error.size() > 400)
        std::abort();
    for (const char c : parsed.error)
        if (c < 0x20 || c > 0x7E)
            std::abort();
    // A key command is refused only for its number of words, which the usage text alone says.
    if (parsed.carriesKey && parsed.error.rfind("ERROR: usage: " + parsed.keyword, 0) != 0)
        std::abort();
    return 0;
}

// The command parser: a line becomes a command value, or a rejection that shows the offending
// word cut and escaped and never a key.
#include "CommandParser.h"

#include "TolvexSim.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace {

using tolvexsim::CommandKind;
using tolvexsim::ParseCommand;
using tolvexsim::ParsedCommand;

// The lines also fix the defaults and the spelling allowed: "swipe" alone means card 1, "autopilot
// on" means 3000 milliseconds, command words match in either case, and tabs and vertical tabs
// count as blanks.
TEST(CommandParser, TurnsEachFormIntoItsCommand)
{
    using tolvexsim::Command;
    // Each form's kind and up to two of the values it carries (a null member: none).
    const struct
    {
        // The two pointers to members let one loop check different fields: each row names the
        // field to look at and the value it must hold.
        const char *line;
        CommandKind kind;
        int32_t Command::*value;
        int32_t expected;
        int32_t Command::*secondValue;
        int32_t secondExpected;
    } cases[] = {
        {"reset", CommandKind::Reset, nullptr, 0, nullptr, 0},
        {"  CONNECT  ", CommandKind::SetDeviceState, &Command::state, TOLVEX_DEVICE_CONNECTED, nullptr, 0},
        {"device-error", CommandKind::SetDeviceState, &Command::state, TOLVEX_DEVICE_ERROR, nullptr, 0},
        {"card-error", CommandKind::SetCardDataState, &Command::state, TOLVEX_CARD_DATA_ERROR, nullptr, 0},
        {"swipe", CommandKind::SwipeSample, &Command::sampleNumber, 1, nullptr, 0},
        {"swipe\t5", CommandKind::SwipeSample, &Command::sampleNumber, 5, nullptr, 0},
        {"pid -3", CommandKind::SetProductId, &Command::productId, -3, nullptr, 0},
        {"fault TolvexGetPID fail 7", CommandKind::SetFault, &Command::faultKind, TOLVEX_SIM_FAULT_FAIL,
         &Command::faultStatus, 7},
        {"fault TolvexGetPID WRITE-NOTHING", CommandKind::SetFault, &Command::faultKind,
         TOLVEX_SIM_FAULT_WRITE_NOTHING, &Command::faultStatus, 0},
        {"notify thread", CommandKind::SetNotifyMode, &Command::notifyMode, TOLVEX_SIM_NOTIFY_ON_OWN_THREAD,
         nullptr, 0},
        {"autopilot on", CommandKind::SetAutopilot, &Command::autopilotMs, 3000, nullptr, 0},
        {"autopilot off", CommandKind::SetAutopilot, &Command::autopilotMs, 0, nullptr, 0},
        {"autopilot 25", CommandKind::SetAutopilot, &Command::autopilotMs, 25, nullptr, 0},
        {"storm 1000000 0", CommandKind::Storm, &Command::stormStateChanges, 1000000, &Command::stormSwipes,
         0},
        {"storm 0 7", CommandKind::Storm, &Command::stormStateChanges, 0, &Command::stormSwipes, 7},
        {"journal", CommandKind::ListJournal, nullptr, 0, nullptr, 0},
        {"flush\v", CommandKind::Flush, nullptr, 0, nullptr, 0},
    };
    for (const auto &c : cases) {
        const ParsedCommand parsed = ParseCommand(c.line);
        // ASSERT rather than EXPECT, because the checks below dereference the command and an empty
        // optional must stop the test here.
        ASSERT_TRUE(parsed.command.has_value()) << c.line << ": " << parsed.error;
        EXPECT_EQ(parsed.command->kind, c.kind) << c.line;
        if (c.value != nullptr) {
            EXPECT_EQ((*parsed.command).*c.value, c.expected) << c.line;
        }
        if (c.secondValue != nullptr) {
            EXPECT_EQ((*parsed.command).*c.secondValue, c.secondExpected) << c.line;
        }
        EXPECT_FALSE(parsed.carriesKey) << c.line;
    }
    // The text form swipes only a connected reader's card; the in-process function any reader's.
    EXPECT_FALSE(ParseCommand("swipe 2").command->evenWhenNotConnected);
    // Turning a fault off still has to name its function, or the command would not say which fault
    // to clear.
    EXPECT_EQ(ParseCommand("fault TolvexGetPID off").command->faultFunction,
              tolvexsim::ReaderFunction::GetPID);
    // The bytes 4F and 4B are the letters O and K. Upper and lower case digits both work, and the
    // blank between the pairs does not become part of the reply.
    const ParsedCommand reply = ParseCommand("reply-hex 4f 4B");
    ASSERT_TRUE(reply.command.has_value());
    EXPECT_EQ(reply.command->reply, "OK");
    // Here a blank does count: it separates items, so 41 is the item "A" and 4243 is the item
    // "BC".
    const ParsedCommand items = ParseCommand("items-hex 41 4243");
    ASSERT_TRUE(items.command.has_value());
    EXPECT_EQ(items.command->swipe.items, (std::vector<std::string>{"A", "BC"}));
}

// The word shown is cut after 40 characters: x and 39 of the 100000 y, then a quote and three
// dots. Control bytes, bytes such as FF, the quote and the semicolon appear escaped. 4294967297 is
// 2^32 + 1 and must not wrap round to 1. Function names, unlike command words, must match in case,
// so tolvexgetpid is unknown.
TEST(CommandParser, RejectsBadLinesWithTheirWordCutAndEscaped)
{
    const struct
    {
        // A std::string and not a char pointer, because one line holds a zero byte in its middle;
        // that row gives its length, 7, explicitly.
        std::string line;
        std::string error;
    } cases[] = {
        {"", "ERROR: empty command"},
        {"  \v\f ", "ERROR: empty command"},
        {"bogus 1", "ERROR: unknown simulator command 'bogus'"},
        {std::string("bo\0g\x01\xFF'", 7), "ERROR: unknown simulator command 'bo\\x00g\\x01\\xFF\\''"},
        {"x" + std::string(100000, 'y'),
         "ERROR: unknown simulator command 'x" + std::string(39, 'y') + "'..."},
        {"pid 4294967297", "ERROR: pid needs a whole number, not '4294967297'"},
        {"pid 1e3", "ERROR: pid needs a whole number, not '1e3'"},
        {"swipe 6", "ERROR: no test card '6' (there are 1 to 5)"},
        {"notify a;b", "ERROR: notify needs caller or thread, not 'a\\x3Bb'"},
        {"storm 1000001 0", "ERROR: storm needs two counts from 0 to 1000000"},
        {"autopilot 0", "ERROR: autopilot needs milliseconds above 0, on or off, not '0'"},
        {"fault TolvexGetPID fail", "ERROR: usage: fault <TolvexFunction> fail <status>"},
        {"fault tolvexgetpid off", "ERROR: no reader function 'tolvexgetpid'"},
        {"items-hex 4100", "ERROR: items-hex: an item cannot hold the byte 00, in '4100'"},
        {"reset now", "ERROR: usage: reset"},
        {"swipe-card 4111111111111111 TEST/\x01ME 3012 101",
         "ERROR: the name may hold only capitals, digits, spaces and punctuation other than % ^ ?, "
         "not 'TEST/\\x01ME'"},
        {"swipe-card 4111111111111111 TEST/ME 3012 " + std::string(500, '1'),
         "ERROR: the service code must be 3 digits, not '" + std::string(40, '1') + "'..."},
    };
    for (const auto &c : cases) {
        const ParsedCommand parsed = ParseCommand(c.line);
        // Labelled with the expected error and not with the line, which may be 100001 characters
        // long or hold unprintable bytes.
        EXPECT_FALSE(parsed.command.has_value()) << c.error;
        EXPECT_EQ(parsed.error, c.error);
    }
}

// The mark must be set on rejected lines as well: with a digit missing or with a second word, the
// text still holds most or all of a key. The blanks before, between and after the words vary so
// that the mark cannot depend on one exact spelling.
TEST(CommandParser, EveryFormOfAKeyCommandIsMarkedAndNoRejectionShowsTheKey)
{
    const std::string key = "00112233445566778899AABBCCDDEEFF";
    const std::string lines[] = {"dukpt-key " + key,
                                 " dukpt-key " + key,
                                 "dukpt-key\v" + key,
                                 "DUKPT-KEY\f" + key + "\r",
                                 "dukpt-key " + key.substr(1),
                                 "dukpt-key " + key + " " + key,
                                 "dukpt-key test"};
    for (const std::string &line : lines) {
        const ParsedCommand parsed = ParseCommand(line);
        EXPECT_TRUE(parsed.carriesKey) << line;
        // The searched text leaves out the key's first zero, so it finds both the whole key and
        // the one passed without its first digit.
        EXPECT_EQ(parsed.error.find("0112233"), std::string::npos) << parsed.error;
    }
    // Asking for the key's state or setting a serial number passes no key, so neither line is
    // marked.
    EXPECT_FALSE(ParseCommand("dukpt").carriesKey);
    EXPECT_FALSE(ParseCommand("dukpt-ksn FFFF9876543210E00000").carriesKey);
}

// The page that documents the commands, in the docs/ of the source tree this test is built from.
std::string CommandDocsPage()
{
    // Takes the last occurrence of the folder, so a checkout below a path that also contains that
    // name still finds its own root. With a relative __FILE__ the result is relative too and
    // depends on the folder the test runs in.
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("platform/reader-sim/")) + "docs/simulated-reader.md";
}

// The code spans of the first column of the documentation's command table, each with the number
// of times it stands there ("\|" read as "|").
std::map<std::string, int> DocumentedCommandForms(const std::string &path)
{
    // A page that cannot be opened gives no lines and so an empty map, which the test below
    // reports as a missing table.
    std::ifstream page(path);
    std::map<std::string, int> forms;
    bool inTable = false;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind("| command | what it does |", 0) == 0) {
            inTable = true;
            continue;
        }
        // Skips what stands before the table's heading and the rule beneath it.
        if (!inTable || line.rfind("|---", 0) == 0)
            continue;
        // The first line that is not a command row ends the table, so later tables on the page are
        // not counted.
        if (line.rfind("| `", 0) != 0)
            break;
        const size_t cellEnd = line.find("` | ");
        // Cuts from the first backtick through the last one of the cell. For "| `reset` | ..."
        // cellEnd is 8, so 7 characters from position 2 give the word with both its backticks.
        const std::string cell = line.substr(2, cellEnd + 1 - 2);
        // A cell may hold several code spans. Each round takes the text between two backticks and
        // goes on after the second, so a closing one is never read as an opening one.
        for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
            const size_t close = cell.find('`', open + 1);
            std::string form = cell.substr(open + 1, close - open - 1);
            // Removes only the backslash and leaves the bar, so "on\|off" becomes "on|off" as the
            // parser writes it.
            for (size_t escape = form.find("\\|"); escape != std::string::npos;
                 escape = form.find("\\|", escape))
                form.erase(escape, 1);
            ++forms[form];
            open = close + 1;
        }
    }
    return forms;
}

TEST(CommandParser, TheDocumentedCommandTableListsEachCommandOnceAsTheParserWritesIt)
{
    const std::map<std::string, int> documented = DocumentedCommandForms(CommandDocsPage());
    // Stops here if the page or its heading was not found; otherwise each command would be
    // reported as undocumented.
    ASSERT_FALSE(documented.empty()) << "no command table in " << CommandDocsPage();
    std::map<std::string, int> parsed;
    for (const tolvexsim::CommandUsage &usage : tolvexsim::CommandUsages())
        ++parsed[std::string(usage.usage)];
    // Compares counts and not mere presence, so a form listed twice on the page fails as well. The
    // lookup asks count first because at throws for a form that is not there.
    for (const auto &[form, count] : parsed)
        EXPECT_EQ(documented.count(form) ? documented.at(form) : 0, count)
            << "the documented `" << form << "`";
    // The other direction: a form that is on the page but not among the parser's usages, such as
    // one left after a rename.
    for (const auto &[form, count] : documented)
        EXPECT_TRUE(parsed.count(form)) << "`" << form << "` is documented but is no command of the parser";
}

// The text after "sim" comes back with its leading blank. "SIM" alone gives an empty command,
// which differs from no command at all, and "simulate" is not taken because neither a blank nor
// the end follows the third letter.
TEST(SimulatorCommandIn, FindsTheCommandAfterSimWithBlanksAroundIt)
{
    const struct
    {
        const char *readerCommand;
        std::optional<std::string_view> command;
    } cases[] = {
        {"sim swipe 2", std::string_view(" swipe 2")},
        {"SIM", std::string_view("")},
        {" \tsim\vdukpt", std::string_view("\vdukpt")},
        {"simulate", std::nullopt},
        {"version", std::nullopt},
        {"si", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tolvexsim::SimulatorCommandIn(c.readerCommand), c.command) << c.readerCommand;
}

} // namespace

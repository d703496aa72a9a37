// The command parser: a line becomes a command value, or a rejection that shows the offending
// word cut and escaped and never a key.
#include "CommandParser.h"

#include "TolvexSim.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tolvexsim::CommandKind;
using tolvexsim::ParseCommand;
using tolvexsim::ParsedCommand;

TEST(CommandParser, TurnsEachFormIntoItsCommand)
{
    const struct
    {
        const char *line;
        CommandKind kind;
        int32_t number;
        int32_t second;
    } cases[] = {
        {"reset", CommandKind::Reset, 0, 0},
        {"  CONNECT  ", CommandKind::SetDeviceState, TOLVEX_DEVICE_CONNECTED, 0},
        {"device-error", CommandKind::SetDeviceState, TOLVEX_DEVICE_ERROR, 0},
        {"card-error", CommandKind::SetCardDataState, TOLVEX_CARD_DATA_ERROR, 0},
        {"swipe", CommandKind::SwipeSample, 1, 0},
        {"swipe\t5", CommandKind::SwipeSample, 5, 0},
        {"pid -3", CommandKind::SetProductId, -3, 0},
        {"fault TolvexGetPID fail 7", CommandKind::SetFault, TOLVEX_SIM_FAULT_FAIL, 7},
        {"fault TolvexGetPID WRITE-NOTHING", CommandKind::SetFault, TOLVEX_SIM_FAULT_WRITE_NOTHING, 0},
        {"notify thread", CommandKind::SetNotifyMode, TOLVEX_SIM_NOTIFY_ON_OWN_THREAD, 0},
        {"autopilot on", CommandKind::SetAutopilot, 3000, 0},
        {"autopilot off", CommandKind::SetAutopilot, 0, 0},
        {"autopilot 25", CommandKind::SetAutopilot, 25, 0},
        {"storm 1000000 0", CommandKind::Storm, 1000000, 0},
        {"journal", CommandKind::ListJournal, 0, 0},
        {"flush\v", CommandKind::Flush, 0, 0},
    };
    for (const auto &c : cases) {
        const ParsedCommand parsed = ParseCommand(c.line);
        ASSERT_TRUE(parsed.command.has_value()) << c.line << ": " << parsed.error;
        EXPECT_EQ(parsed.command->kind, c.kind) << c.line;
        EXPECT_EQ(parsed.command->number, c.number) << c.line;
        EXPECT_EQ(parsed.command->second, c.second) << c.line;
        EXPECT_FALSE(parsed.carriesKey) << c.line;
    }
    const ParsedCommand reply = ParseCommand("reply-hex 4f 4B");
    ASSERT_TRUE(reply.command.has_value());
    EXPECT_EQ(reply.command->reply, "OK");
    const ParsedCommand items = ParseCommand("items-hex 41 4243");
    ASSERT_TRUE(items.command.has_value());
    EXPECT_EQ(items.command->swipe.items, (std::vector<std::string>{"A", "BC"}));
}

TEST(CommandParser, RejectsBadLinesWithTheirWordCutAndEscaped)
{
    const struct
    {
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
        EXPECT_FALSE(parsed.command.has_value()) << c.error;
        EXPECT_EQ(parsed.error, c.error);
    }
}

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
        EXPECT_EQ(parsed.error.find("0112233"), std::string::npos) << parsed.error;
    }
    EXPECT_FALSE(ParseCommand("dukpt").carriesKey);
    EXPECT_FALSE(ParseCommand("dukpt-ksn FFFF9876543210E00000").carriesKey);
}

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

// The start-up settings, read from a table standing in for the environment: each setting parsed
// strictly, an unusable one reported and left at its default.
#include "Settings.h"

#include "SecureReader.h"
#include "TolvexSim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

using tolvexsim::Settings;

struct Outcome
{
    Settings settings;
    std::string problems;
};

// Runs ReadSettings on a map in place of the environment and collects the problems it writes
// through a temporary file. The map outlives the call, so the pointers handed out stay valid while
// the settings are read.
Outcome Read(const std::map<std::string, std::string> &variables)
{
    std::FILE *problems = std::tmpfile();
    const Settings settings = tolvexsim::ReadSettings(
        [&](const char *variable) -> const char * {
            const auto found = variables.find(variable);
            // Null stands for a variable that is not set, as with getenv; a variable set to
            // nothing gives an empty string instead.
            return found == variables.end() ? nullptr : found->second.c_str();
        },
        problems);
    // A stream must be repositioned between writing and reading, and the text has to be read from
    // its start.
    std::rewind(problems);
    std::string text;
    // The character is kept as an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(problems)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(problems);
    return {settings, text};
}

TEST(Settings, UnsetOrEmptyLeaveTheDefaults)
{
    // The second map sets its variables to empty text, which has to give the same defaults as no
    // variables at all, and no problem report.
    for (const auto &variables :
         {std::map<std::string, std::string>{},
          std::map<std::string, std::string>{{"TOLVEX_SIM_AUTOPILOT", ""}, {"TOLVEX_SIM_PIPE", ""}}}) {
        const Outcome outcome = Read(variables);
        EXPECT_EQ(outcome.settings.autopilotMs, 0);
        EXPECT_EQ(outcome.settings.notifyMode, TOLVEX_SIM_NOTIFY_ON_CALLER);
        EXPECT_EQ(outcome.settings.pipeName, "\\\\.\\pipe\\TolvexSim");
        EXPECT_EQ(outcome.settings.journalFile, "");
        EXPECT_EQ(outcome.settings.reader.DescribeKeys(), tolvexsim::SecureReader().DescribeKeys());
        EXPECT_EQ(outcome.problems, "");
    }
}

TEST(Settings, AutopilotTakesOnlyAWholePositiveNumberOnOrOff)
{
    const struct
    {
        const char *value;
        int32_t autopilotMs;
        // Says whether the value must be reported. An unusable value and the valid word off both
        // give 0, and only the report tells them apart.
        bool reported;
    } cases[] = {
        {"250", 250, false},     {"on", tolvexsim::kAutopilotDefaultMs, false},
        {"ON", 3000, false},     {"off", 0, false},
        {"4294967297", 0, true}, {"1e3", 0, true},
        {"200abc", 0, true},     {"0", 0, true},
        {"-5", 0, true},         {" 200", 0, true},
        {"+200", 0, true},       {"2147483648", 0, true},
    };
    for (const auto &c : cases) {
        const Outcome outcome = Read({{"TOLVEX_SIM_AUTOPILOT", c.value}});
        EXPECT_EQ(outcome.settings.autopilotMs, c.autopilotMs) << c.value;
        if (c.reported)
            EXPECT_EQ(outcome.problems, "TolvexSim: TOLVEX_SIM_AUTOPILOT=\"" + std::string(c.value) +
                                            "\" is not usable: milliseconds above 0, on or off; "
                                            "the autopilot stays off\n");
        else
            EXPECT_EQ(outcome.problems, "") << c.value;
    }
}

TEST(Settings, NotifyTakesCallerOrThreadAndReportsTheRestEscaped)
{
    // The words are matched whatever their case.
    EXPECT_EQ(Read({{"TOLVEX_SIM_NOTIFY", "Thread"}}).settings.notifyMode, TOLVEX_SIM_NOTIFY_ON_OWN_THREAD);
    EXPECT_EQ(Read({{"TOLVEX_SIM_NOTIFY", "caller"}}).settings.notifyMode, TOLVEX_SIM_NOTIFY_ON_CALLER);
    // The line break in the value comes back as a backslash and an n, so one problem stays on one
    // line of output.
    const Outcome bad = Read({{"TOLVEX_SIM_NOTIFY", "thread\n2"}});
    EXPECT_EQ(bad.settings.notifyMode, TOLVEX_SIM_NOTIFY_ON_CALLER);
    EXPECT_EQ(bad.problems, "TolvexSim: TOLVEX_SIM_NOTIFY=\"thread\\n2\" is not usable: caller or "
                            "thread; notifications stay on the caller\n");
}

TEST(Settings, TextSettingsAreTakenAsGiven)
{
    // The start-up commands are kept as one string here, semicolon included; they are split and
    // run only when a Simulator is built from the settings.
    const Outcome outcome = Read({{"TOLVEX_SIM_PIPE", "\\\\.\\pipe\\Other"},
                                  {"TOLVEX_SIM_JOURNAL_FILE", "/tmp/j.txt"},
                                  {"TOLVEX_SIM_STARTUP", "pid 7; swipe 2"}});
    EXPECT_EQ(outcome.settings.pipeName, "\\\\.\\pipe\\Other");
    EXPECT_EQ(outcome.settings.journalFile, "/tmp/j.txt");
    EXPECT_EQ(outcome.settings.startupCommands, "pid 7; swipe 2");
    EXPECT_EQ(outcome.problems, "");
}

TEST(Settings, AnUnusableKeyLeavesTheReaderWithoutAKeyAndIsReportedWithoutItsValue)
{
    // 31 hex digits, one short of the 32 that a key needs.
    const std::string mistyped = "00112233445566778899AABBCCDDEEF";
    const Outcome outcome = Read({{"TOLVEX_SIM_DUKPT_KEY", mistyped}});
    EXPECT_NE(outcome.settings.reader.DescribeKeys().find("NO USABLE KEY"), std::string::npos);
    // A mistyped key still gives away nearly all of the real one, so the report names the variable
    // and leaves out the value.
    EXPECT_EQ(outcome.problems.find(mistyped), std::string::npos) << outcome.problems;
    EXPECT_NE(outcome.problems.find("TolvexSim: TOLVEX_SIM_DUKPT_KEY is not usable: the reader holds no key"),
              std::string::npos)
        << outcome.problems;
    // Lower-case hex digits are accepted too, and the description then does not call the loaded
    // key a public test key.
    const Outcome good = Read({{"TOLVEX_SIM_DUKPT_KEY", "00112233445566778899aabbccddeeff"}});
    EXPECT_EQ(good.problems, "");
    EXPECT_EQ(good.settings.reader.DescribeKeys().find("PUBLIC TEST KEY"), std::string::npos);
}

} // namespace

#include "Settings.h"

#include "Journal.h"
#include "SecureReader.h"
#include "TextHelpers.h"
#include "TolvexSim.h"

#include <cstdio>
#include <optional>
#include <string_view>

namespace tolvexsim {

using tolvex::EqualsIgnoringCase;
using tolvex::WholeNumber;

namespace {

// What an unusable value of a setting leaves in place, for the report.
using Outcome = std::optional<const char *>;
constexpr Outcome kUsable = std::nullopt;

// A replay variable that cannot be used: the replay asked for must not start with another value.
Outcome Unusable(Settings &settings, const char *variable, const char *usable)
{
    settings.replayProblem = std::string(variable) + " is not " + usable;
    return "a replay asked for does not start, and every reader function then returns 5";
}

struct Setting
{
    const char *variable;
    // Whether the value may appear in a report: never for a key.
    bool showValue;
    // Stores a usable `value` into `settings`; otherwise says what the setting stays at.
    Outcome (*apply)(std::string_view value, Settings &settings);
};

// Each setting the simulator reads, once. A new setting is one more entry here, and its field in
// Settings.
const Setting kSettings[] = {
    {"TOLVEX_SIM_AUTOPILOT", true,
     [](std::string_view value, Settings &settings) -> Outcome {
         const std::optional<int32_t> interval = AutopilotIntervalNamed(value);
         if (!interval)
             return "milliseconds above 0, on or off; the autopilot stays off";
         settings.autopilotMs = *interval;
         return kUsable;
     }},
    {"TOLVEX_SIM_NOTIFY", true,
     [](std::string_view value, Settings &settings) -> Outcome {
         const std::optional<int32_t> mode = NotifyModeNamed(value);
         if (!mode)
             return "caller or thread; notifications stay on the caller";
         settings.notifyMode = *mode;
         return kUsable;
     }},
    {"TOLVEX_SIM_PIPE", true,
     [](std::string_view value, Settings &settings) -> Outcome {
         settings.pipeName = std::string(value);
         return kUsable;
     }},
    {"TOLVEX_SIM_JOURNAL_FILE", true,
     [](std::string_view value, Settings &settings) -> Outcome {
         settings.journalFile = std::string(value);
         return kUsable;
     }},
    {"TOLVEX_SIM_STARTUP", true,
     [](std::string_view value, Settings &settings) -> Outcome {
         settings.startupCommands = std::string(value);
         return kUsable;
     }},
    {"TOLVEX_SIM_REPLAY", true,
     [](std::string_view value, Settings &settings) -> Outcome {
         settings.replay.path = std::string(value);
         return kUsable;
     }},
    {"TOLVEX_SIM_REPLAY_MODE", true,
     [](std::string_view value, Settings &settings) -> Outcome {
         const std::optional<replay::ReplayMode> mode = replay::ReplayModeNamed(value);
         if (!mode)
             return Unusable(settings, "TOLVEX_SIM_REPLAY_MODE", "strict or follow");
         settings.replay.options.mode = *mode;
         return kUsable;
     }},
    {"TOLVEX_SIM_REPLAY_SPEED", true,
     [](std::string_view value, Settings &settings) -> Outcome {
         const std::optional<double> speed = replay::ParseSpeed(value);
         if (!speed)
             return Unusable(settings, "TOLVEX_SIM_REPLAY_SPEED", "a number from 0 up");
         settings.replay.options.speed = *speed;
         return kUsable;
     }},
    {"TOLVEX_SIM_REPLAY_ON_DEPARTURE", true,
     [](std::string_view value, Settings &settings) -> Outcome {
         // "fail" says the same as "stop": the test sees its failure at the first departure.
         if (EqualsIgnoringCase(value, "stop") || EqualsIgnoringCase(value, "fail"))
             settings.replay.options.stopOnDeparture = true;
         else if (!EqualsIgnoringCase(value, "continue"))
             return Unusable(settings, "TOLVEX_SIM_REPLAY_ON_DEPARTURE", "stop, fail or continue");
         return kUsable;
     }},
    {"TOLVEX_SIM_REPLAY_KEY_FILE", true,
     [](std::string_view value, Settings &settings) -> Outcome {
         settings.replay.keyFile = std::string(value);
         return kUsable;
     }},
};

// A reader setting from the environment, applied as its control command would; false, after
// saying why on `problems` (the reply never holds a key), when it cannot be used.
bool ApplyReaderSetting(SecureReader &reader, const Environment &environment, std::FILE *problems,
                        const char *variable, SettingReply (SecureReader::*apply)(std::string_view))
{
    const char *text = environment(variable);
    if (!text || !*text)
        return true;
    const SettingReply reply = (reader.*apply)(text);
    if (!reply.accepted)
        std::fprintf(problems, "TolvexSim: %s: %s\n", variable, reply.text.c_str());
    return reply.accepted;
}

// The secure reader as the environment sets it up, through the reader's own setting commands,
// the form first since the key's and serial number's sizes depend on it. Keys that cannot be used
// leave it without a key, never with the public test key in their place: a reader meant to
// protect cards must not quietly protect them with a key everyone knows.
void ConfigureReader(SecureReader &reader, const Environment &environment, std::FILE *problems)
{
    ApplyReaderSetting(reader, environment, problems, "TOLVEX_SIM_SECURITY",
                       &SecureReader::ChooseSecurityLevel);
    ApplyReaderSetting(reader, environment, problems, "TOLVEX_SIM_DUKPT_FORM", &SecureReader::ChooseForm);
    const bool keyUsable = ApplyReaderSetting(reader, environment, problems, "TOLVEX_SIM_DUKPT_KEY",
                                              &SecureReader::LoadBaseDerivationKey);
    const bool ksnUsable =
        ApplyReaderSetting(reader, environment, problems, "TOLVEX_SIM_DUKPT_KSN", &SecureReader::SetKsn);
    if (keyUsable && ksnUsable)
        return;
    const std::string why =
        std::string(keyUsable ? "TOLVEX_SIM_DUKPT_KSN" : "TOLVEX_SIM_DUKPT_KEY") + " is not usable";
    std::fprintf(problems, "TolvexSim: %s: the reader holds no key and reads masked data only\n",
                 why.c_str());
    reader.StopEncrypting(why);
}

} // namespace

std::optional<int32_t> AutopilotIntervalNamed(std::string_view word)
{
    if (EqualsIgnoringCase(word, "on"))
        return kAutopilotDefaultMs;
    if (EqualsIgnoringCase(word, "off"))
        return 0;
    const std::optional<int32_t> interval = WholeNumber(word);
    if (!interval || *interval <= 0)
        return std::nullopt;
    return interval;
}

std::optional<int32_t> NotifyModeNamed(std::string_view word)
{
    if (EqualsIgnoringCase(word, "caller"))
        return TOLVEX_SIM_NOTIFY_ON_CALLER;
    if (EqualsIgnoringCase(word, "thread"))
        return TOLVEX_SIM_NOTIFY_ON_OWN_THREAD;
    return std::nullopt;
}

Settings ReadSettings(const Environment &environment, std::FILE *problems)
{
    Settings settings;
    ConfigureReader(settings.reader, environment, problems);
    for (const Setting &setting : kSettings) {
        const char *value = environment(setting.variable);
        if (!value || !*value)
            continue;
        const Outcome unusable = setting.apply(value, settings);
        if (!unusable)
            continue;
        if (setting.showValue)
            std::fprintf(problems, "TolvexSim: %s=%s is not usable: %s\n", setting.variable,
                         QuotedForJournal(value).c_str(), *unusable);
        else
            std::fprintf(problems, "TolvexSim: %s is not usable; %s\n", setting.variable, *unusable);
    }
    return settings;
}

} // namespace tolvexsim

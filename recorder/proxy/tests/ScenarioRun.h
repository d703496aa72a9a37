// Running the scenario program in a process of its own, with the environment a test gives it:
// through the recording proxy (reading back the session it wrote) or straight on the simulated
// reader.
#pragma once

#include "Session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace tolvexrec {

struct ScenarioRun
{
    std::string output; // what the program printed, its stderr included
    std::string fileText;
    SessionParse session;
};

inline std::string ReadAll(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A fresh session file's path for this test process.
inline std::filesystem::path SessionPath(const std::string &name)
{
    return std::filesystem::temp_directory_path() /
           ("tolvex-" + name + "-" + std::to_string(getpid()) + ".jsonl");
}

// What `program scenario` printed; `variables` set (or, when empty, unset) for it alone, and the
// simulator's and the proxy's own variables otherwise unset. The program must end with status 0,
// unless `status` takes its status as pclose gives it.
inline std::string RunProgram(const std::string &program, const std::string &scenario,
                              const std::map<std::string, std::string> &variables, int *status = nullptr)
{
    std::string command = "env -u TOLVEX_SIM_NOTIFY -u TOLVEX_SIM_AUTOPILOT -u TOLVEX_RECORD_COMMANDS "
                          "-u TOLVEX_SIM_REPLAY -u TOLVEX_SIM_REPLAY_MODE -u TOLVEX_SIM_REPLAY_SPEED "
                          "-u TOLVEX_RECORD_NAMES -u TOLVEX_RECORD_KEY_FILE -u TOLVEX_RECORD_MAX_BYTES";
    for (const auto &[name, value] : variables)
        if (value.empty())
            command += " -u " + name;
    for (const auto &[name, value] : variables)
        if (!value.empty())
            command += " " + name + "='" + value + "'";
    command += " " + program + " " + scenario + " 2>&1";
    std::string output;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
            output.append(chunk, got);
        const int ended = pclose(pipe);
        if (status)
            *status = ended;
        else
            EXPECT_EQ(0, ended) << output;
    }
    return output;
}

// The scenario through the proxy in front of the simulated reader, recorded into `file` (kept).
inline ScenarioRun RunRecordedInto(const std::filesystem::path &file, const std::string &scenario,
                                   const std::map<std::string, std::string> &variables, int *status = nullptr)
{
    std::filesystem::remove(file);
    std::map<std::string, std::string> all = {{"TOLVEX_RECORD_TARGET", TOLVEX_SIMULATOR_PATH},
                                              {"TOLVEX_RECORD_FILE", file.string()}};
    for (const auto &[name, value] : variables)
        all[name] = value;
    ScenarioRun run;
    run.output = RunProgram(TOLVEX_RECORD_SCENARIO, scenario, all, status);
    run.fileText = ReadAll(file);
    run.session = ParseSession(run.fileText);
    return run;
}

// The same, the session file removed afterwards.
inline ScenarioRun RunScenario(const std::string &scenario,
                               const std::map<std::string, std::string> &variables, int *status = nullptr)
{
    const std::filesystem::path file = SessionPath("record");
    ScenarioRun run = RunRecordedInto(file, scenario, variables, status);
    std::filesystem::remove(file);
    return run;
}

} // namespace tolvexrec

// Record once, replay anywhere: a till's run recorded through the proxy in front of the simulated
// reader, then served by the simulated reader alone from the session file to a fresh run of the
// same program, which must see exactly what the recorded run saw.
#include "ScenarioRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

namespace tolvexrec {
namespace {

struct ReplayCase
{
    const char *scenario;
    std::map<std::string, std::string> recording; // the simulator's settings while recording
    const char *mode;
};

class RecordThenReplay : public ::testing::TestWithParam<ReplayCase>
{
};

TEST_P(RecordThenReplay, TheReplayedRunSeesWhatTheRecordedRunSaw)
{
    const ReplayCase &c = GetParam();
    const std::filesystem::path file = SessionPath(std::string("till-") + c.mode);
    std::map<std::string, std::string> recording = c.recording;
    recording["TOLVEX_RECORD_COMMANDS"] = "text";
    const ScenarioRun recorded = RunRecordedInto(file, c.scenario, recording);
    ASSERT_TRUE(recorded.session.session) << recorded.session.error;
    EXPECT_EQ(std::string::npos, recorded.output.find("no swipe came")) << recorded.output;
    EXPECT_NE(std::string::npos, recorded.output.find("pid with a fault 7")) << recorded.output;
    EXPECT_NE(std::string::npos, recorded.output.find("unplugged: device state 0 0")) << recorded.output;

    // The device model would answer "version" with "model": only the replay makes the run the same.
    const std::string replayed = RunProgram(TOLVEX_PLAIN_SCENARIO, c.scenario,
                                            {{"TOLVEX_SIM_REPLAY", file.string()},
                                             {"TOLVEX_SIM_REPLAY_MODE", c.mode},
                                             {"TOLVEX_SIM_REPLAY_SPEED", "0"},
                                             {"TOLVEX_SIM_STARTUP", "reply-hex 6D6F64656C"}});
    EXPECT_EQ(recorded.output, replayed);

    // Another program's calls depart from the recording at once.
    const std::string departed =
        RunProgram(TOLVEX_PLAIN_SCENARIO, "every-function",
                   {{"TOLVEX_SIM_REPLAY", file.string()}, {"TOLVEX_SIM_REPLAY_MODE", "strict"}});
    const size_t line = departed.find("statuses ");
    ASSERT_NE(std::string::npos, line) << departed;
    const std::string statuses = departed.substr(line, departed.find('\n', line) - line);
    EXPECT_LE(9, std::count(statuses.begin(), statuses.end(), '4')) << departed;
    // Each said on stderr as it happened.
    EXPECT_NE(std::string::npos, departed.find("TolvexSim: replay strict: departure: TolvexGetPID() came "))
        << departed;
    // Told to stop at the first departure: said on stderr, and the program ends on status 6.
    const std::string stopped = RunProgram(TOLVEX_PLAIN_SCENARIO, "every-function",
                                           {{"TOLVEX_SIM_REPLAY", file.string()},
                                            {"TOLVEX_SIM_REPLAY_MODE", "strict"},
                                            {"TOLVEX_SIM_REPLAY_ON_DEPARTURE", "stop"}});
    EXPECT_NE(std::string::npos,
              stopped.find("TolvexSim: replay ended at its first departure (stop-on-departure): "
                           "every reader function returns 6 from now on, and no "
                           "notification comes\n"))
        << stopped;
    const size_t stoppedLine = stopped.find("statuses ");
    ASSERT_NE(std::string::npos, stoppedLine) << stopped;
    const std::string stoppedStatuses =
        stopped.substr(stoppedLine, stopped.find('\n', stoppedLine) - stoppedLine);
    EXPECT_LE(8, std::count(stoppedStatuses.begin(), stoppedStatuses.end(), '6')) << stopped;
    std::filesystem::remove(file);
}

INSTANTIATE_TEST_SUITE_P(
    Till, RecordThenReplay,
    ::testing::Values(ReplayCase{"till-events", {}, "strict"},
                      ReplayCase{"till-events", {{"TOLVEX_SIM_NOTIFY", "thread"}}, "strict"},
                      ReplayCase{"till-polling", {}, "strict"}, ReplayCase{"till-polling", {}, "follow"}),
    [](const ::testing::TestParamInfo<ReplayCase> &info) {
        std::string name = std::string(info.param.scenario) + "_" + info.param.mode +
                           (info.param.recording.empty() ? "" : "_notified_on_the_library_thread");
        for (char &c : name)
            if (c == '-')
                c = '_';
        return name;
    });

// A program with threads of its own, notifications that call back in, both card reads, commands,
// an unplug and replug, recorded once and replayed strictly again and again, as fast as it calls
// and at two paces: every run prints what the recorded run printed, and nothing departs.
TEST(RecordThenReplayThreads, EveryStrictReplayAtEverySpeedPrintsWhatTheRecordingPrinted)
{
    const std::filesystem::path file = SessionPath("till-threads");
    const ScenarioRun recorded = RunRecordedInto(file, "till-threads", {{"TOLVEX_RECORD_COMMANDS", "text"}});
    ASSERT_TRUE(recorded.session.session) << recorded.session.error;
    for (const char *seen :
         {"main: first swipe from the library's thread read\n", "main: two more swipes read\n",
          "main: notified card-data 1 on caller: record 0 PAN 555555******4444",
          "main: unplugged: device state 0 0\n", "worker 3: send 0 ERROR: unknown command 'worker!!!'\n",
          "library's thread: device 0 on other"})
        EXPECT_NE(std::string::npos, recorded.output.find(seen)) << seen << "\n" << recorded.output;
    const struct
    {
        const char *speed;
        int runs;
    } paces[] = {{"0", 30}, {"10", 10}, {"1", 5}};
    for (const auto &pace : paces)
        for (int run = 0; run < pace.runs; ++run)
            ASSERT_EQ(recorded.output, RunProgram(TOLVEX_PLAIN_SCENARIO, "till-threads",
                                                  {{"TOLVEX_SIM_REPLAY", file.string()},
                                                   {"TOLVEX_SIM_REPLAY_MODE", "strict"},
                                                   {"TOLVEX_SIM_REPLAY_SPEED", pace.speed},
                                                   {"TOLVEX_SIM_STARTUP", "reply-hex 6D6F64656C"}}))
                << "speed " << pace.speed << ", run " << run + 1;
    std::filesystem::remove(file);
}

// A long bursty session: 10,000 swipes in a storm from the library's thread, each read in the
// notification, while the main thread polls; strict and follow replays see every answer as recorded.
TEST(RecordThenReplayStorm, TenThousandSwipesReplayIdenticallyInEveryMode)
{
    const std::filesystem::path file = SessionPath("storm");
    const ScenarioRun recorded = RunRecordedInto(file, "storm", {{"TOLVEX_RECORD_COMMANDS", "text"}});
    ASSERT_TRUE(recorded.session.session) << recorded.session.error;
    ASSERT_NE(std::string::npos, recorded.output.find("swipes read in the notification: 10000 answers"))
        << recorded.output;
    const struct
    {
        const char *mode;
        const char *speed;
    } runs[] = {{"strict", "0"}, {"strict", "0"}, {"strict", "0"}, {"strict", "1"}, {"follow", "0"}};
    for (const auto &run : runs)
        EXPECT_EQ(recorded.output, RunProgram(TOLVEX_PLAIN_SCENARIO, "storm",
                                              {{"TOLVEX_SIM_REPLAY", file.string()},
                                               {"TOLVEX_SIM_REPLAY_MODE", run.mode},
                                               {"TOLVEX_SIM_REPLAY_SPEED", run.speed}}))
            << run.mode << " at speed " << run.speed;
    std::filesystem::remove(file);
}

TEST(ReplayBadFiles, EveryReaderFunctionFailsAndTheLineIsNamed)
{
    const std::string corpus = TOLVEX_SESSION_CORPUS;
    const struct
    {
        const char *file;
        const char *error;
    } cases[] = {
        {"truncated.jsonl", "line 3: the line is cut short"},
        {"version-3.jsonl", "line 1: session format version 3 is not supported"},
        {"version-1.jsonl", "line 1: session format version 1 is not supported"},
        {"garbage-line.jsonl", "line 3: column 1: a line must hold one JSON object"},
        {"no-such-file.jsonl", "cannot open the session file"},
    };
    for (const auto &c : cases) {
        const std::string output = RunProgram(TOLVEX_PLAIN_SCENARIO, "every-function",
                                              {{"TOLVEX_SIM_REPLAY", corpus + "/" + c.file}});
        EXPECT_NE(std::string::npos, output.find("statuses 5 5 5 5 5 5 5 5 5 5 5\nstate untouched 7"))
            << output;
        EXPECT_NE(std::string::npos, output.find(std::string("cannot be replayed: ") + c.error)) << output;
    }
}

} // namespace
} // namespace tolvexrec

// The simulator's settings that take effect as it starts: TOLVEX_SIM_STARTUP, commands run before
// the first call is served, and TOLVEX_SIM_JOURNAL_FILE, a file every journal entry is appended to.
//
// Each case needs a simulator that starts with its own settings, so it runs in a child process
// that calls into the library for the first time there. This program itself never calls into it.
#include "TolvexSim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Environment variables the simulator reads at start: name, value.
using Settings = std::vector<std::pair<const char *, std::string>>;

// What RunInFreshLibrary hands back. The report is empty when a signal ended the child before its
// code returned, because the child writes it only after that.
struct ChildOutcome
{
    std::string report; // what the child's code returned
    std::string errors; // what the child wrote to stderr
    bool exited;        // false when a signal ended it
};

// Reads until the other end is closed and then closes fd, so the caller gives the descriptor up.
// The end of file comes only when no process holds a write end any more, which is why the parent
// must close its own copies first; otherwise this blocks forever.
std::string ReadAll(int fd)
{
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(got));
    close(fd);
    return text;
}

// Loops because write may take fewer bytes than it was offered: if 4 of 10 go out, the next round
// starts at offset 4 with 6 left. On an error it gives up silently, and the shortened report then
// shows up in the comparison.
void WriteAll(int fd, const std::string &text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0)
            return;
        done += static_cast<size_t>(wrote);
    }
}

// Runs `code` in a child process whose environment holds exactly `settings` of the simulator's
// own variables, so that the library starts there with them.
ChildOutcome RunInFreshLibrary(const Settings &settings, const std::function<std::string()> &code)
{
    int report[2];
    int errors[2];
    if (pipe(report) != 0 || pipe(errors) != 0)
        return {"(no pipe)", "", false};
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        close(errors[0]);
        dup2(errors[1], STDERR_FILENO);
        for (const char *name :
             {"TOLVEX_SIM_STARTUP", "TOLVEX_SIM_JOURNAL_FILE", "TOLVEX_SIM_NOTIFY", "TOLVEX_SIM_AUTOPILOT",
              "TOLVEX_SIM_DUKPT_KEY", "TOLVEX_SIM_DUKPT_KSN", "TOLVEX_SIM_REPLAY", "TOLVEX_SIM_REPLAY_MODE",
              "TOLVEX_SIM_REPLAY_SPEED", "TOLVEX_SIM_REPLAY_ON_DEPARTURE", "TOLVEX_SIM_REPLAY_KEY_FILE"})
            unsetenv(name);
        for (const auto &[name, value] : settings)
            setenv(name, value.c_str(), 1);
        WriteAll(report[1], code());
        _exit(0);
    }
    close(report[1]);
    close(errors[1]);
    ChildOutcome outcome{ReadAll(report[0]), ReadAll(errors[0]), false};
    int status = 0;
    waitpid(child, &status, 0);
    outcome.exited = WIFEXITED(status);
    return outcome;
}

// A folder of its own for each test's files.
class TempFolder
{
public:
    // mkdtemp replaces the six X in place, so it needs the string's own writable buffer. path_ is
    // set only once the folder exists.
    TempFolder()
    {
        std::string pattern = testing::TempDir() + "tolvexsim-XXXXXX";
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempFolder()
    {
        // An empty path_ means no folder was made, so there is nothing of this object's to remove.
        if (!path_.empty())
            std::filesystem::remove_all(path_);
    }
    // Only joins the path and creates nothing, so a test can also name a file in a folder that
    // does not exist.
    std::string File(const char *name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Reads the file in binary so that line ends are compared as written. A file that cannot be opened
// gives an empty string, so the caller's comparison fails instead of this function.
std::string FileText(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Drops the status, as the callers compare the reply text alone. The zero-filled buffer reads as
// an empty string if nothing is written to it.
std::string ControlReply(const char *command)
{
    char reply[4096] = {};
    TolvexSimControl(command, reply, sizeof reply);
    return reply;
}

// ---- TOLVEX_SIM_STARTUP ----

std::atomic<uint64_t> g_connectedNotifiedOn{0};

// Keeps the thread of the connected notification and ignores other states. Zero stands for "not
// notified"; the value is atomic because this may run on the simulator's thread while the test's
// code runs on another.
void TOLVEX_CALL RecordConnected(DeviceState state)
{
    if (state == TOLVEX_DEVICE_CONNECTED)
        g_connectedNotifiedOn = TolvexSimCurrentThread();
}

// A program's first open: its status, the product id after it, and where the connection was told.
std::string FirstOpen()
{
    // Registered before the open, so that the notification the open causes is not missed. This is
    // also the child's first library call, so the startup settings have taken effect by the time
    // the open is made.
    TolvexDeviceStateChangedNotify(&RecordConnected);
    const TolvexStatus open = TolvexOpenDevice("");
    // With notifications on the simulator's own thread, the one for this open may still be on its
    // way when the open returns, so flush before looking at what was recorded.
    TolvexSimFlush();
    int32_t productId = 0;
    TolvexGetPID(&productId);
    const uint64_t notifiedOn = g_connectedNotifiedOn;
    const char *where = notifiedOn == 0                          ? "nowhere"
                        : notifiedOn == TolvexSimCurrentThread() ? "on the caller"
                                                                 : "on the simulator's thread";
    return "open " + std::to_string(open) + ", pid " + std::to_string(productId) + ", connected notified " +
           where;
}

// One row of a settings table. Both texts are compared in full, so an empty errors means that the
// child must write nothing to stderr.
struct SettingsCase
{
    const char *name;
    Settings settings;
    const char *report; // what the child reported
    const char *errors;
};

// Runs `code` in a fresh library with each case's settings and compares what came of it.
template <size_t Count>
void ExpectOutcomes(const SettingsCase (&cases)[Count], const std::function<std::string()> &code)
{
    for (const SettingsCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new child for each case, so neither library state nor variables set for one case reach
        // the next.
        const ChildOutcome outcome = RunInFreshLibrary(c.settings, code);
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.report, c.report);
        EXPECT_EQ(outcome.errors, c.errors);
    }
}

// The report shows which commands won. " pid 7 ;; PID 9 ; " splits at the semicolons into two
// commands and two blanks, and the later id, 9, remains. The autopilot value 4294967297 is 2^32 +
// 1, which would pass as 1 if it were cut to 32 bits. A final reset also undoes the notify
// setting, so the connection is told on the caller again.
TEST(StartupCommands, RunInOrderBeforeTheFirstCallAfterTheOtherSettings)
{
    const SettingsCase cases[] = {
        {"none", {}, "open 0, pid 10769, connected notified on the caller", ""},
        {"a fault on the open",
         {{"TOLVEX_SIM_STARTUP", "fault TolvexOpenDevice fail 5"}},
         "open 5, pid 10769, connected notified nowhere",
         ""},
        {"in order, blank ones skipped",
         {{"TOLVEX_SIM_STARTUP", " pid 7 ;; PID 9 ; "}},
         "open 0, pid 9, connected notified on the caller",
         ""},
        {"rejected ones reported, the others run",
         {{"TOLVEX_SIM_STARTUP", "pid x;fault TolvexGetPID ; bogus 1 ;pid 9"}},
         "open 0, pid 9, connected notified on the caller",
         "TolvexSim: TOLVEX_SIM_STARTUP \"pid x\": ERROR: pid needs a whole number, not 'x'\n"
         "TolvexSim: TOLVEX_SIM_STARTUP \"fault TolvexGetPID\": ERROR: usage: fault <TolvexFunction> "
         "fail <status>|write-nothing|off\n"
         "TolvexSim: TOLVEX_SIM_STARTUP \"bogus 1\": ERROR: unknown simulator command 'bogus'\n"},
        {"the notify setting alone",
         {{"TOLVEX_SIM_NOTIFY", "thread"}},
         "open 0, pid 10769, connected notified on the simulator's thread",
         ""},
        {"after the notify setting",
         {{"TOLVEX_SIM_NOTIFY", "thread"}, {"TOLVEX_SIM_STARTUP", "notify caller"}},
         "open 0, pid 10769, connected notified on the caller",
         ""},
        {"an autopilot that is not a whole number of milliseconds",
         {{"TOLVEX_SIM_AUTOPILOT", "4294967297"}},
         "open 0, pid 10769, connected notified on the caller",
         "TolvexSim: TOLVEX_SIM_AUTOPILOT=\"4294967297\" is not usable: milliseconds above 0, on "
         "or off; the autopilot stays off\n"},
        {"a notify setting that names no mode",
         {{"TOLVEX_SIM_NOTIFY", "threads"}, {"TOLVEX_SIM_AUTOPILOT", "200abc"}},
         "open 0, pid 10769, connected notified on the caller",
         "TolvexSim: TOLVEX_SIM_AUTOPILOT=\"200abc\" is not usable: milliseconds above 0, on or "
         "off; the autopilot stays off\n"
         "TolvexSim: TOLVEX_SIM_NOTIFY=\"threads\" is not usable: caller or thread; notifications "
         "stay on the caller\n"},
        {"reset back to power-on, whatever came before",
         {{"TOLVEX_SIM_NOTIFY", "thread"},
          {"TOLVEX_SIM_STARTUP", "fault TolvexOpenDevice fail 5; pid 8; reset"}},
         "open 0, pid 10769, connected notified on the caller",
         ""},
    };
    ExpectOutcomes(cases, FirstOpen);
}

// ---- a replay, behind the simulator's one entry ----

void TOLVEX_CALL IgnoreCardData(CardDataState)
{}

// A program's first calls against a recorded session whose program registered both functions,
// opened (notified inside the open) and then sent a command: the program here asks the product id
// instead, and then the device state.
std::string ReplayedRun()
{
    const TolvexStatus device = TolvexDeviceStateChangedNotify(&RecordConnected);
    const TolvexStatus cardData = TolvexCardDataStateChangedNotify(&IgnoreCardData);
    const TolvexStatus open = TolvexOpenDevice("");
    int32_t productId = 0;
    const TolvexStatus pid = TolvexGetPID(&productId);
    DeviceState state = -1;
    const TolvexStatus then = TolvexGetDeviceState(&state);
    const char *where = g_connectedNotifiedOn == TolvexSimCurrentThread() ? "on the caller" : "elsewhere";
    return "register " + std::to_string(device) + " " + std::to_string(cardData) + ", open " +
           std::to_string(open) + ", connected notified " + where + ", pid " + std::to_string(pid) +
           ", then " + std::to_string(then) + ", journal " + ControlReply("journal-count");
}

TEST(Replay, ComesFromEveryChannelAndKeepsTheJournalAndTheFaults)
{
    const std::string session = std::string(TOLVEX_SESSION_CORPUS) + "/session.jsonl";
    const std::string departures =
        "TolvexSim: replay strict: departure: TolvexGetPID() came on recorded thread 1, where the recording "
        "has "
        "TolvexSendCommand(a command of 11 bytes) (seq 5) next there; it returns 4\n"
        "TolvexSim: replay strict: departure: TolvexGetDeviceState() came on recorded thread 1, where the "
        "recording has TolvexSendCommand(a command of 11 bytes) (seq 5) next there; it returns 4\n";
    const std::string unusable =
        "TolvexSim: TOLVEX_SIM_REPLAY_MODE=\"lenient\" is not usable: a replay asked for does not start, and "
        "every reader function then returns 5\n"
        "TolvexSim: TOLVEX_SIM_REPLAY \"" +
        session +
        "\" cannot be replayed: TOLVEX_SIM_REPLAY_MODE is not strict or follow; every reader function "
        "returns 5\n";
    const SettingsCase cases[] = {
        {"asked for by the variables",
         {{"TOLVEX_SIM_REPLAY", session}, {"TOLVEX_SIM_REPLAY_SPEED", "0"}},
         "register 0 0, open 0, connected notified on the caller, pid 4, then 4, journal OK 7",
         departures.c_str()},
        {"asked for by a startup command, a fault after it",
         {{"TOLVEX_SIM_STARTUP", "replay " + session + " strict speed 0; fault TolvexOpenDevice fail 9"}},
         "register 0 0, open 9, connected notified on the caller, pid 4, then 4, journal OK 7",
         departures.c_str()},
        {"ended at the first departure",
         {{"TOLVEX_SIM_REPLAY", session}, {"TOLVEX_SIM_REPLAY_ON_DEPARTURE", "stop"}},
         "register 0 0, open 0, connected notified on the caller, pid 4, then 6, journal OK 7",
         "TolvexSim: replay strict: departure: TolvexGetPID() came on recorded thread 1, where the recording "
         "has TolvexSendCommand(a command of 11 bytes) (seq 5) next there; it returns 4\n"
         "TolvexSim: replay ended at its first departure (stop-on-departure): every reader function returns "
         "6 "
         "from now on, and no notification comes\n"},
        {"ended at the first departure, said as fail",
         {{"TOLVEX_SIM_REPLAY", session}, {"TOLVEX_SIM_REPLAY_ON_DEPARTURE", "fail"}},
         "register 0 0, open 0, connected notified on the caller, pid 4, then 6, journal OK 7",
         "TolvexSim: replay strict: departure: TolvexGetPID() came on recorded thread 1, where the recording "
         "has TolvexSendCommand(a command of 11 bytes) (seq 5) next there; it returns 4\n"
         "TolvexSim: replay ended at its first departure (stop-on-departure): every reader function returns "
         "6 "
         "from now on, and no notification comes\n"},
        {"a mode that is none",
         {{"TOLVEX_SIM_REPLAY", session}, {"TOLVEX_SIM_REPLAY_MODE", "lenient"}},
         "register 5 5, open 5, connected notified elsewhere, pid 5, then 5, journal OK 6",
         unusable.c_str()},
    };
    ExpectOutcomes(cases, ReplayedRun);
}

// ---- TOLVEX_SIM_SECURITY, TOLVEX_SIM_DUKPT_FORM, TOLVEX_SIM_DUKPT_KEY, TOLVEX_SIM_DUKPT_KSN ----

// The keys as the simulator reports them, and the key serial number of a swipe after a reset.
std::string KeysAndAResetSwipe()
{
    // The report is taken before any swipe, because an encrypted swipe moves the serial number on.
    // The swipe before the reset makes the reset visible: from a number ending in E00000, the
    // swipe after it must read E00001, where a reset that kept the counter would give E00002.
    std::string report = ControlReply("dukpt");
    TolvexSimSwipeSample(1);
    TolvexSimReset();
    TolvexSimSwipeSample(1);
    TolvexCardData record{};
    TolvexGetCardData(&record);
    return report + "; after reset " + record.DUKPTKSN;
}

// A rejected serial number, level or form leaves the default in force, while a rejected key leaves
// the reader without one. The text after "after reset" is empty wherever the swipe is not
// encrypted, either for want of a key or because the level is clear. The serial number ending in
// 200010 comes back as 200011, one swipe after the reset.
TEST(DukptSettings, ChooseTheKeyAndSerialNumberAResetReturnsTo)
{
    const SettingsCase cases[] = {
        {"none",
         {},
         "OK KSN FFFF9876543210E00000 key check value 08D7B4 - PUBLIC TEST KEY: anyone can decrypt "
         "this data, never use it for real cards; after reset FFFF9876543210E00001",
         ""},
        {"both",
         {{"TOLVEX_SIM_DUKPT_KEY", "00112233445566778899aabbccddeeff"},
          {"TOLVEX_SIM_DUKPT_KSN", "0123456789ABCD200010"}},
         "OK KSN 0123456789ABCD200010 key check value FB0975; after reset 0123456789ABCD200011",
         ""},
        // A mistyped key must not be shown, not even in the warning, nor be replaced by the
        // public test key: the reader encrypts nothing and sends masked data only.
        {"unusable ones",
         {{"TOLVEX_SIM_DUKPT_KEY", "00112233445566778899AABBCCDDEEF"},
          {"TOLVEX_SIM_DUKPT_KSN", "FFFF9876543210FFFFFF"}},
         "OK KSN FFFF9876543210E00000 - NO USABLE KEY (TOLVEX_SIM_DUKPT_KEY is not usable): swipes "
         "are read masked only, never in the clear; after reset ",
         "TolvexSim: TOLVEX_SIM_DUKPT_KEY: ERROR: dukpt-key needs 32 hex digits for tdes-data-key, "
         "or test\n"
         "TolvexSim: TOLVEX_SIM_DUKPT_KSN: ERROR: dukpt-ksn needs 20 hex digits whose counter has "
         "at most ten one bits and a usable value after it for tdes-data-key, not "
         "'FFFF9876543210FFFFFF'\n"
         "TolvexSim: TOLVEX_SIM_DUKPT_KEY is not usable: the reader holds no key and reads masked "
         "data only\n"},
        {"a form and a level",
         {{"TOLVEX_SIM_DUKPT_FORM", "aes256"}, {"TOLVEX_SIM_SECURITY", "clear"}},
         "OK KSN 123456789012345600000000 key check value D48DE7 - PUBLIC TEST KEY: anyone can "
         "decrypt this data, never use it for real cards - SECURITY CLEAR: swipes are sent "
         "unencrypted; after reset ",
         ""},
        // The key is read for the form: 32 hex digits are too few for AES-256.
        {"a key too short for the form",
         {{"TOLVEX_SIM_DUKPT_FORM", "aes256"}, {"TOLVEX_SIM_DUKPT_KEY", "00112233445566778899AABBCCDDEEFF"}},
         "OK KSN 123456789012345600000000 - NO USABLE KEY (TOLVEX_SIM_DUKPT_KEY is not usable): "
         "swipes are read masked only, never in the clear; after reset ",
         "TolvexSim: TOLVEX_SIM_DUKPT_KEY: ERROR: dukpt-key needs 64 hex digits for aes256, or test\n"
         "TolvexSim: TOLVEX_SIM_DUKPT_KEY is not usable: the reader holds no key and reads masked "
         "data only\n"},
        {"unknown level and form",
         {{"TOLVEX_SIM_DUKPT_FORM", "aes512"}, {"TOLVEX_SIM_SECURITY", "open"}},
         "OK KSN FFFF9876543210E00000 key check value 08D7B4 - PUBLIC TEST KEY: anyone can decrypt "
         "this data, never use it for real cards; after reset FFFF9876543210E00001",
         "TolvexSim: TOLVEX_SIM_SECURITY: ERROR: security needs encrypting or clear, not 'open'\n"
         "TolvexSim: TOLVEX_SIM_DUKPT_FORM: ERROR: dukpt-form needs tdes-data-key|tdes-data-variant|"
         "tdes-pin-variant|aes128|aes256, not 'aes512'\n"},
    };
    ExpectOutcomes(cases, KeysAndAResetSwipe);
}

// ---- TOLVEX_SIM_JOURNAL_FILE ----

TEST(JournalFile, GetsEveryEntryAsALineAfterWhatItHeldAndKeepsThemThroughReset)
{
    const TempFolder folder;
    const std::string journal = folder.File("journal.txt");
    // The temporary stream closes at the end of this statement, so the line is in the file before
    // the child starts.
    std::ofstream(journal, std::ios::binary) << "an earlier run @1\n";

    const ChildOutcome outcome = RunInFreshLibrary({{"TOLVEX_SIM_JOURNAL_FILE", journal}}, [] {
        char response[260] = {};
        char cardText[TOLVEX_CARD_TEXT_SIZE] = {};
        TolvexOpenDevice("");
        // 17 is the length of the command text. The command empties the journal in memory, but the
        // entry before it must stay in the file, and so must the entry for this call.
        TolvexSendCommand("sim journal-clear", 17, response, sizeof response);
        TolvexGetCardDataStr(cardText, "\r\n");
        // Empties the journal in memory again, so only the close that follows is left in the
        // child's report.
        TolvexSimReset();
        TolvexCloseDevice();
        return ControlReply("journal");
    });

    EXPECT_EQ(outcome.report, "OK TolvexCloseDevice @1") << "the journal in memory";
    // The file keeps the earlier run's line and all four reader calls, in order. The line break in
    // the delimiter is written as an escape, which keeps that entry on one line.
    EXPECT_EQ(FileText(journal), "an earlier run @1\n"
                                 "TolvexOpenDevice(\"\") @1\n"
                                 "TolvexSendCommand(\"sim journal-clear\",17,260) @1\n"
                                 "TolvexGetCardDataStr(\"\\r\\n\") @1\n"
                                 "TolvexCloseDevice @1\n");
    EXPECT_EQ(outcome.errors, "");
}

TEST(JournalFile, HoldsEachEntryAsSoonAsItIsMade)
{
    const TempFolder folder;
    const std::string journal = folder.File("journal.txt");

    // Killed: nothing the library kept buffered would reach the file.
    const ChildOutcome outcome = RunInFreshLibrary({{"TOLVEX_SIM_JOURNAL_FILE", journal}}, [] {
        TolvexOpenDevice("");
        TolvexCloseDevice();
        // SIGKILL cannot be caught, so no destructor or exit handler gets a chance to write
        // entries out late.
        std::raise(SIGKILL);
        // Not reached, but it gives the lambda the string result that RunInFreshLibrary's
        // parameter asks for.
        return std::string("not killed");
    });

    // Confirms that the signal ended the child; after an ordinary exit the file check below would
    // prove nothing about buffering.
    EXPECT_FALSE(outcome.exited);
    EXPECT_EQ(FileText(journal), "TolvexOpenDevice(\"\") @1\nTolvexCloseDevice @1\n");
}

TEST(JournalFile, ThatCannotBeOpenedLeavesTheJournalInMemory)
{
    const TempFolder folder;
    // Opening a file for writing does not create its folder, so this fails for whichever user runs
    // the test, which a matter of permissions would not.
    const std::string journal = folder.File("no-such-folder/journal.txt");

    const ChildOutcome outcome = RunInFreshLibrary({{"TOLVEX_SIM_JOURNAL_FILE", journal}}, [] {
        // Opened in a statement of its own, so that the call is in the journal before the journal
        // is listed.
        const TolvexStatus open = TolvexOpenDevice("");
        return "open " + std::to_string(open) + ", " + ControlReply("journal");
    });

    EXPECT_EQ(outcome.report, "open 0, OK TolvexOpenDevice(\"\") @1");
    EXPECT_EQ(outcome.errors,
              "TolvexSim: cannot open journal file \"" + journal + "\"; journal kept in memory only\n");
}

TEST(JournalFile, KeepsTheLinesOfCallsFromManyThreadsWhole)
{
    constexpr int kThreads = 4;
    constexpr int kCallsEach = 500;
    const TempFolder folder;
    const std::string journal = folder.File("journal.txt");

    // The outcome is not used: what the four threads did is judged from the file alone, which
    // should hold 4 x 500 = 2000 lines.
    RunInFreshLibrary({{"TOLVEX_SIM_JOURNAL_FILE", journal}}, [] {
        std::vector<std::thread> callers;
        for (int t = 0; t < kThreads; ++t)
            callers.emplace_back([] {
                // One variable for each thread, so that the test itself has no data race.
                int32_t productId = 0;
                for (int i = 0; i < kCallsEach; ++i)
                    TolvexGetPID(&productId);
            });
        // All threads must finish before the lambda returns, since the child's _exit would cut off
        // calls still being made.
        for (std::thread &caller : callers)
            caller.join();
        return std::string();
    });

    // Every line one whole entry; each thread's calls all there.
    std::map<std::string, int> linesByThread;
    std::istringstream lines(FileText(journal));
    for (std::string line; std::getline(lines, line);) {
        // rfind from position 0 matches only at the start of the line, so this asks whether the
        // line begins with the entry's name.
        ASSERT_EQ(line.rfind("TolvexGetPID @", 0), 0u) << line;
        // The key is all that follows the prefix. Two entries run together would give a key such
        // as "1TolvexGetPID @2", which the expected map does not hold.
        ++linesByThread[line.substr(std::string("TolvexGetPID @").size())];
    }
    // The child's main thread makes no library call, so the numbers 1 to 4 belong to the callers.
    // Which caller got which number does not matter, as all make equally many calls.
    const std::map<std::string, int> expected = {
        {"1", kCallsEach}, {"2", kCallsEach}, {"3", kCallsEach}, {"4", kCallsEach}};
    EXPECT_EQ(linesByThread, expected);
}

} // namespace

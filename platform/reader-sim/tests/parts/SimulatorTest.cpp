// The simulator as a whole, built from settings passed in: commands carried out whole under one
// lock, journal entries that cannot be split or forged, keys never echoed, start-up commands, and
// flush and reset in bounded time under load.
#include "Simulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using tolvexsim::Settings;
using tolvexsim::Simulator;

constexpr auto kGenerousWait = std::chrono::seconds(10);
// 32 hex digits. The tests look for the piece 112233 of it in replies and listings.
const std::string kKey = "00112233445566778899AABBCCDDEEFF";

// The lookup answers null for every variable, so settings in the environment of the machine
// running the tests cannot change a result.
Settings DefaultSettings()
{
    return tolvexsim::ReadSettings([](const char *) { return nullptr; }, stderr);
}

// The command goes in as a pointer and a length. The buffer's 260 bytes show up as the last number
// in the journal entry for TolvexSendCommand, so a change of size here changes the expected
// entries too.
std::string Send(Simulator &sim, const std::string &command)
{
    char response[260] = {};
    sim.SendCommand(command.data(), static_cast<int32_t>(command.size()), response, sizeof response);
    return response;
}

// The listing split as a reader of it would: at "; ".
std::vector<std::string> ListedEntries(Simulator &sim)
{
    std::string listing = sim.Control("journal").text;
    EXPECT_EQ(listing.rfind("OK ", 0), 0u) << listing;
    listing.erase(0, 3);
    std::vector<std::string> entries;
    for (size_t start = 0;;) {
        const size_t end = listing.find("; ", start);
        // On the last entry end is npos, and end - start is still larger than what is left, so
        // substr takes the rest of the text.
        entries.push_back(listing.substr(start, end - start));
        if (end == std::string::npos)
            return entries;
        start = end + 2;
    }
}

void TOLVEX_CALL IgnoreState(int32_t)
{}

TEST(Simulator, NoTextGivenToAReaderFunctionSplitsOrForgesAJournalEntry)
{
    Simulator sim(DefaultSettings());
    const std::string tag = std::to_string(tolvexsim::CurrentThreadTag());
    Send(sim, "a; b");
    // The text closes the quote, adds a separator and a line break and then imitates two further
    // calls. Four calls are made in this test, so a listing that splits into more than four
    // entries would show that the text got through as entries.
    sim.OpenDevice("x\") @1; TolvexGetPID @1\nTolvexCloseDevice");
    sim.GetCardDataStr(nullptr, ";");
    int32_t productId = 0;
    sim.GetPID(&productId);
    const std::vector<std::string> expected = {
        "TolvexSendCommand(\"a\\x3B b\",4,260) @" + tag,
        "TolvexOpenDevice(\"x\\\") @1\\x3B TolvexGetPID @1\\nTolvexCloseDevice\") @" + tag,
        "TolvexGetCardDataStr(\"\\x3B\") @" + tag, "TolvexGetPID @" + tag};
    EXPECT_EQ(ListedEntries(sim), expected);
}

TEST(Simulator, NoFormOfAKeyCommandEchoesOrJournalsTheKey)
{
    // The same command with a leading blank, with vertical tab and form feed as separators, in
    // upper case, with one digit too many and with an extra word. The rejected forms matter as
    // well, since an error reply might quote its input.
    const std::string forms[] = {"sim dukpt-key " + kKey,       " sim dukpt-key " + kKey,
                                 "sim dukpt-key\v" + kKey,      "\tSIM\fDUKPT-KEY " + kKey,
                                 "sim dukpt-key " + kKey + "0", "sim dukpt-key " + kKey + " x"};
    for (const std::string &form : forms) {
        // A new simulator for each form keeps the listing free of entries from the forms before
        // it.
        Simulator sim(DefaultSettings());
        const std::string reply = Send(sim, form);
        // Looks for a piece of the key rather than the whole, so that a partial echo is found too.
        EXPECT_EQ(reply.find("112233"), std::string::npos) << reply;
        const std::string listing = sim.Control("journal").text;
        EXPECT_EQ(listing.find("112233"), std::string::npos) << listing;
        EXPECT_NE(listing.find("sim dukpt-key <key not journalled>"), std::string::npos) << listing;
    }
}

TEST(Simulator, AKeyCommandsReplyDescribesTheKeyItSetWhateverOtherThreadsDo)
{
    const std::string keys[] = {kKey, "0123456789ABCDEFFEDCBA9876543210"};
    std::string describes[2];
    for (int i = 0; i < 2; ++i) {
        // The expected replies come from simulators that nobody else uses, so they cannot be mixed
        // up by another thread.
        Simulator single(DefaultSettings());
        describes[i] = single.Control("dukpt-key " + keys[i]).text;
    }
    // If both keys were described alike, a mixed-up reply could not be noticed and the test would
    // prove nothing.
    ASSERT_NE(describes[0], describes[1]);

    Simulator sim(DefaultSettings());
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            // Both threads keep setting their own key on one simulator. If setting the key and
            // describing it were separate turns under the lock, the other thread's key could slip
            // in between and appear in this reply.
            for (int n = 0; n < 500; ++n)
                if (sim.Control("dukpt-key " + keys[i]).text != describes[i])
                    ++mismatches;
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
}

TEST(Simulator, StartupCommandsRunLastAndRejectedOnesAreReportedWithoutKeys)
{
    Settings settings = DefaultSettings();
    settings.notifyMode = TOLVEX_SIM_NOTIFY_ON_OWN_THREAD;
    // Two good commands and two bad ones: the key has 10 digits instead of 32, and x is not a
    // number. Vertical tabs around the key command check that it is recognised, and its key
    // hidden, with unusual blanks as well.
    settings.startupCommands = "notify caller; pid 9;\vdukpt-key\v0011223344 ;pid x";
    std::FILE *problems = std::tmpfile();
    Simulator sim(settings, problems);
    // The reports are read right after construction, so the start-up commands must have finished
    // by the time the constructor returns.
    std::rewind(problems);
    char text[512] = {};
    const size_t length = std::fread(text, 1, sizeof text - 1, problems);
    std::fclose(problems);
    EXPECT_EQ(std::string(text, length),
              "TolvexSim: TOLVEX_SIM_STARTUP \"dukpt-key <key not shown>\": ERROR: dukpt-key "
              "needs 32 hex digits for tdes-data-key, or test\n"
              "TolvexSim: TOLVEX_SIM_STARTUP \"pid x\": ERROR: pid needs a whole number, not "
              "'x'\n");
    int32_t productId = 0;
    sim.GetPID(&productId);
    // The rejected pid x at the end leaves the 9 set earlier in place, and a rejected command does
    // not undo the ones before it.
    EXPECT_EQ(productId, 9);
}

// Runs `action` elsewhere; true when it returned within the generous wait.
template <class Action> bool EndsInTime(Action action)
{
    std::future<void> done = std::async(std::launch::async, action);
    return done.wait_for(kGenerousWait) == std::future_status::ready;
}

TEST(Simulator, FlushEndsWhileAnotherThreadKeepsSwipingAndClearing)
{
    Simulator sim(DefaultSettings());
    sim.CardDataStateChangedNotify(IgnoreState);
    sim.DeviceStateChangedNotify(IgnoreState);
    // With notifications on the event thread the swipes queue work for it, so the flush has
    // something to wait for.
    ASSERT_TRUE(sim.Control("notify thread").carriedOut);
    std::atomic<bool> looping{true};
    std::thread loop([&] {
        while (looping) {
            // Each round changes the card data twice, to ready and back, so new notifications keep
            // coming while the flush waits.
            sim.Control("swipe 1");
            sim.ClearBuffer();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool flushed = EndsInTime([&] { sim.Control("flush"); });
    // The loop uses the simulator, so it is stopped and joined before the simulator goes out of
    // scope; the result is checked after that.
    looping = false;
    loop.join();
    EXPECT_TRUE(flushed);
}

TEST(Simulator, ResetEndsWhileSixThreadsKeepCallingIn)
{
    Simulator sim(DefaultSettings());
    std::atomic<bool> looping{true};
    std::vector<std::thread> readers;
    for (int i = 0; i < 6; ++i)
        readers.emplace_back([&] {
            int32_t productId = 0;
            while (looping) {
                sim.CarryOut(tolvexsim::SwipeSampleCommand(2, true));
                sim.GetPID(&productId);
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool reset = EndsInTime([&] {
        for (int i = 0; i < 20; ++i)
            sim.Control("storm 0 1000");
        sim.Control("reset");
    });
    looping = false;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_TRUE(reset);
}

// help lists every command of the parser's table, once each, in its order.
TEST(Simulator, HelpListsEveryCommandOfTheParser)
{
    Simulator sim(DefaultSettings());
    std::string expected = "OK";
    for (const tolvexsim::CommandUsage &usage : tolvexsim::CommandUsages())
        expected += (expected.size() == 2 ? " " : "; ") + std::string(usage.usage);
    EXPECT_EQ(sim.Control("help").text, expected);
    EXPECT_NE(expected.find("; storm <stateChanges> <swipes>; "), std::string::npos);
}

} // namespace

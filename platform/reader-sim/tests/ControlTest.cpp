// The simulator's text commands and its injected faults.
#include "SimTestSupport.h"

#include <algorithm>
#include <functional>

namespace {

using Control_ = SimTest;

DeviceState DeviceNow()
{
    // The status is ignored; a call that writes nothing leaves -1 here instead of an indeterminate
    // value.
    DeviceState state = -1;
    TolvexGetDeviceState(&state);
    return state;
}

CardDataState CardDataNow()
{
    // TolvexSimSetCardDataState refuses -1, so a call that wrote nothing cannot pass for a state
    // that was set.
    CardDataState state = -1;
    TolvexGetCardDataState(&state);
    return state;
}

int32_t ProductIdNow()
{
    // Left at -1 when the call fails or writes nothing, which the write-nothing row in
    // EachCommandDoesWhatItSays relies on.
    int32_t productId = -1;
    TolvexGetPID(&productId);
    return productId;
}

std::string PanNow()
{
    TolvexCardData record{};
    // A refused read gives "(none)", while a successful read of a record without a PAN gives an
    // empty string. The items-hex and reset rows depend on that difference.
    return TolvexGetCardData(&record) == 0 ? std::string(TolvexFieldText(record.PAN)) : "(none)";
}

// One row of the command table: the text to send and the check to run right after it.
struct CommandEffect
{
    const char *command;
    std::function<void()> expectEffect;
};

// The rows run in order on one simulator and build on each other. For example, "PID -7" sets the
// value that "fault TolvexGetPID off" and "faults-off" must bring back later, so moving a row can
// break others. Rows with an empty check test just that the command is accepted.
TEST_F(Control_, EachCommandDoesWhatItSays)
{
    const CommandEffect cases[] = {
        {"connect", [] { EXPECT_EQ(DeviceNow(), TOLVEX_DEVICE_CONNECTED); }},
        {"disconnect", [] { EXPECT_EQ(DeviceNow(), TOLVEX_DEVICE_DISCONNECTED); }},
        {"device-error", [] { EXPECT_EQ(DeviceNow(), TOLVEX_DEVICE_ERROR); }},
        {"connect", [] { EXPECT_EQ(DeviceNow(), TOLVEX_DEVICE_CONNECTED); }},
        {"swipe",
         [] {
             EXPECT_EQ(CardDataNow(), TOLVEX_CARD_DATA_READY);
             // Without a number, swipe gives the same PAN as TolvexSimSwipeSample(1) does in the
             // Faults tests.
             EXPECT_EQ(PanNow(), "411111******1111");
         }},
        {"Swipe 3", [] { EXPECT_EQ(PanNow(), "378282*****0005"); }},
        {"card-not-ready", [] { EXPECT_EQ(CardDataNow(), TOLVEX_CARD_DATA_NOT_READY); }},
        {"card-error", [] { EXPECT_EQ(CardDataNow(), TOLVEX_CARD_DATA_ERROR); }},
        {"pid 4660", [] { EXPECT_EQ(ProductIdNow(), 4660); }},
        {"PID -7", [] { EXPECT_EQ(ProductIdNow(), -7); }},
        {"reply-hex 48 69", [] { EXPECT_EQ(SendCommand("x").reply, "Hi"); }},
        {"reply-clear", [] { EXPECT_EQ(SendCommand("x").reply, "ERROR: unknown command 'x'"); }},
        {"items-hex 41 4243",
         [] {
             // The hex groups become separate items: 41 is "A" and 4243 is "BC", joined here by
             // the separator.
             EXPECT_EQ(ReadCardText("|"), "A|BC");
             // Raw items still count as card data, so the read succeeds, but with an empty PAN
             // rather than "(none)".
             EXPECT_EQ(PanNow(), "");
         }},
        {"fault TolvexGetPID fail 9", [] { EXPECT_EQ(TolvexGetPID(nullptr), 9); }},
        {"fault TolvexGetPID off", [] { EXPECT_EQ(ProductIdNow(), -7); }},
        {"fault TolvexGetPID write-nothing", [] { EXPECT_EQ(ProductIdNow(), -1); }},
        {"faults-off", [] { EXPECT_EQ(ProductIdNow(), -7); }},
        {"notify thread", [] {}},
        {"notify caller", [] {}},
        {"hold-lock on", [] {}},
        {"hold-lock off", [] {}},
        {"overfill off", [] {}},
        {"flush", [] {}},
        {"autopilot off", [] {}},
        {"storm 0 0", [] {}},
        {"journal-clear", [] { EXPECT_EQ(TolvexSimJournalCount(), 0); }},
        {"journal-count", [] {}},
        {"reset",
         [] {
             // The rows above left the device connected, the product ID at -7 and items in the
             // card data, so these checks see values that reset had to put back.
             EXPECT_EQ(DeviceNow(), TOLVEX_DEVICE_DISCONNECTED);
             EXPECT_EQ(CardDataNow(), TOLVEX_CARD_DATA_NOT_READY);
             EXPECT_EQ(ProductIdNow(), 0x2A11);
             EXPECT_EQ(PanNow(), "(none)");
         }},
    };
    for (const CommandEffect &c : cases) {
        // The checks share one loop, so the trace is what tells which command a failure belongs
        // to.
        SCOPED_TRACE(c.command);
        const ControlResult result = Control(c.command);
        EXPECT_EQ(result.status, 0);
        // Compares just the first two characters because some replies carry a value after OK, as
        // journal-count does.
        EXPECT_EQ(result.reply.substr(0, 2), "OK");
        c.expectEffect();
    }
}

TEST_F(Control_, ReplyTextsCarryTheirValues)
{
    // The null output does not matter here; the call is made for its journal entry.
    TolvexGetPID(nullptr);
    TolvexOpenDevice("r1");
    const std::string thread = std::to_string(testThread);
    // Two reader calls were made, and the control command asking for the count is not itself
    // counted.
    EXPECT_EQ(Control("journal-count").reply, "OK 2");
    // Entries come oldest first, joined by "; ", each ending in @ and the calling thread's id. A
    // string argument is shown in quotes.
    EXPECT_EQ(Control("journal").reply,
              "OK TolvexGetPID @" + thread + "; TolvexOpenDevice(\"r1\") @" + thread);
    EXPECT_EQ(Control("journal-clear").reply, "OK");
    EXPECT_EQ(Control("journal").reply, "OK");
}

// A replay is asked after in-process and on the reader's command channel alike, where only a
// command meant for the simulator reaches it.
TEST_F(Control_, ReplayIsControlledInProcessAndOnTheCommandChannel)
{
    EXPECT_EQ(Control("replay status").reply, "OK no replay");
    EXPECT_EQ(Control("replay off").reply, "OK replay off: the device model answers");
    auto sent = [](const std::string &command) {
        char response[260] = {};
        // Success is required for every command sent this way, including the last one below, which
        // is not addressed to the simulator.
        EXPECT_EQ(TolvexSendCommand(command.c_str(), static_cast<int32_t>(command.size()), response,
                                    sizeof response),
                  0);
        return std::string(response);
    };
    EXPECT_EQ(sent("sim replay status"), "OK no replay");
    // The prefix is matched without regard to case, and leading or trailing blanks and a tab as
    // separator are accepted.
    EXPECT_EQ(sent(" SIM\treplay status "), "OK no replay");
    // Without a separator, "sim" is just the start of another word, so the reader's own command
    // handling must answer.
    EXPECT_NE(sent("simreplay status"), "OK no replay");
}

// Unlike CommandEffect, this holds the whole expected reply, so a change in the wording of an
// error message fails the test.
struct RejectedCase
{
    const char *command;
    const char *reply;
};

TEST_F(Control_, BadInputIsRejectedAndChangesNothing)
{
    // The starting state differs from power-on in device state, card and product ID, so a rejected
    // command that reset something would show as well as one that set something.
    ASSERT_EQ(TolvexOpenDevice(""), 0);
    ASSERT_EQ(Control("swipe 2").status, 0);
    ASSERT_EQ(Control("pid 1234").status, 0);
    // Registered after the set-up, so that its changes are not taken for the effects of a rejected
    // command.
    NotificationRecorder::Instance().Register();

    const RejectedCase cases[] = {
        {"", "ERROR: empty command"},
        {"   ", "ERROR: empty command"},
        {"bogus", "ERROR: unknown simulator command 'bogus'"},
        {"connect now", "ERROR: usage: connect"},
        {"reset all", "ERROR: usage: reset"},
        {"swipe 0", "ERROR: no test card '0' (there are 1 to 5)"},
        {"swipe 6", "ERROR: no test card '6' (there are 1 to 5)"},
        {"swipe one", "ERROR: no test card 'one' (there are 1 to 5)"},
        {"swipe 1 2", "ERROR: usage: swipe [N]"},
        {"pid", "ERROR: usage: pid <int>"},
        {"pid 12x", "ERROR: pid needs a whole number, not '12x'"},
        {"pid 2147483648", "ERROR: pid needs a whole number, not '2147483648'"},
        {"reply-hex", "ERROR: usage: reply-hex <hex bytes>"},
        {"reply-hex 4", "ERROR: reply-hex needs pairs of hex digits, not '4'"},
        {"reply-hex 41 zz", "ERROR: reply-hex needs pairs of hex digits, not 'zz'"},
        {"items-hex 41 4100", "ERROR: items-hex: an item cannot hold the byte 00, in '4100'"},
        {"items-hex 41 g1", "ERROR: items-hex needs pairs of hex digits, not 'g1'"},
        {"overfill maybe", "ERROR: needs on or off, not 'maybe'"},
        {"hold-lock 1", "ERROR: needs on or off, not '1'"},
        {"notify sometimes", "ERROR: notify needs caller or thread, not 'sometimes'"},
        {"fault TolvexNoSuch fail 3", "ERROR: no reader function 'TolvexNoSuch'"},
        {"fault tolvexgetpid fail 3", "ERROR: no reader function 'tolvexgetpid'"},
        {"fault TolvexSimReset fail 3", "ERROR: no reader function 'TolvexSimReset'"},
        {"fault TolvexGetPID fail", "ERROR: usage: fault <TolvexFunction> fail <status>"},
        {"fault TolvexGetPID fail x", "ERROR: usage: fault <TolvexFunction> fail <status>"},
        {"fault TolvexGetPID explode",
         "ERROR: usage: fault <TolvexFunction> fail <status>|write-nothing|off"},
        {"fault TolvexGetPID off 3", "ERROR: usage: fault <TolvexFunction> fail <status>|write-nothing|off"},
        {"autopilot 0", "ERROR: autopilot needs milliseconds above 0, on or off, not '0'"},
        {"autopilot -5", "ERROR: autopilot needs milliseconds above 0, on or off, not '-5'"},
        {"storm 1", "ERROR: usage: storm <stateChanges> <swipes>"},
        {"storm -1 2", "ERROR: storm needs two counts from 0 to 1000000"},
        {"storm 1 1000001", "ERROR: storm needs two counts from 0 to 1000000"},
        {"journal now", "ERROR: usage: journal"},
    };
    // Not zero: the TolvexOpenDevice call in the set-up has already made an entry.
    const int32_t journalBefore = TolvexSimJournalCount();
    for (const RejectedCase &c : cases) {
        SCOPED_TRACE(c.command);
        const ControlResult result = Control(c.command);
        EXPECT_EQ(result.status, TOLVEX_SIM_STATUS_REJECTED);
        EXPECT_EQ(result.reply, c.reply);
    }
    // Must be compared before the getters below run, since a reader call such as TolvexGetPID adds
    // an entry of its own.
    EXPECT_EQ(TolvexSimJournalCount(), journalBefore);
    TolvexSimFlush();
    EXPECT_TRUE(recorder.Device().empty());
    EXPECT_TRUE(recorder.CardData().empty());
    EXPECT_EQ(DeviceNow(), TOLVEX_DEVICE_CONNECTED);
    EXPECT_EQ(CardDataNow(), TOLVEX_CARD_DATA_READY);
    // "items-hex 41 4100" has a good first item and a bad second one. Had the first been taken,
    // the PAN would now be empty.
    EXPECT_EQ(PanNow(), "555555******4444");
    // "pid 12x" must not count as 12, and 2147483648, one above the largest int32_t, must not wrap
    // to a negative number.
    EXPECT_EQ(ProductIdNow(), 1234);
    // The default answer shows that no part of a rejected reply was kept; taking the valid 41 of
    // "reply-hex 41 zz" would have made the reply "A".
    EXPECT_EQ(SendCommand("x").reply, "ERROR: unknown command 'x'");
}

TEST_F(Control_, BadArgumentsToTheControlFunctionsAreRefused)
{
    // A valid array of one item whose item is null, to tell that case apart from the negative
    // count tried before it.
    const char *nullItem[] = {nullptr};
    EXPECT_EQ(TolvexSimSetNotifyMode(2), TOLVEX_SIM_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(TolvexSimSetDeviceState(3), TOLVEX_SIM_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(TolvexSimSetCardDataState(-1), TOLVEX_SIM_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(TolvexSimSwipeSample(0), TOLVEX_SIM_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(TolvexSimSwipe(nullptr, nullptr, -1), TOLVEX_SIM_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(TolvexSimSwipe(nullptr, nullItem, 1), TOLVEX_SIM_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(TolvexSimSetCommandReply(nullptr, 3), TOLVEX_SIM_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(TolvexSimSetFault("TolvexNoSuch", TOLVEX_SIM_FAULT_FAIL, 1), TOLVEX_SIM_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(TolvexSimSetFault("TolvexGetPID", 7, 1), TOLVEX_SIM_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(TolvexSimSetFault(nullptr, TOLVEX_SIM_FAULT_FAIL, 1), TOLVEX_SIM_STATUS_BAD_ARGUMENT);

    EXPECT_EQ(DeviceNow(), TOLVEX_DEVICE_DISCONNECTED);
    EXPECT_EQ(CardDataNow(), TOLVEX_CARD_DATA_NOT_READY);
    // Also shows that the refused fault of kind 7 left TolvexGetPID working; a call that wrote
    // nothing would give -1.
    EXPECT_EQ(ProductIdNow(), 0x2A11);
}

// ---- faults ----

constexpr unsigned char kUntouched = 0x5A;

// A reader function called with output memory filled with kUntouched; tells whether the
// memory is still untouched afterwards.
struct OutputCall
{
    // The exported name, used both in the fault command and in the failure trace.
    const char *function;
    std::function<TolvexStatus(unsigned char *output)> call;
};

// The reader functions that write through a pointer. Each lambda views the same raw bytes as the
// type its function expects, so one test body serves them all. The 7 is the length of "version"
// without its terminator.
const OutputCall kOutputCalls[] = {
    {"TolvexGetDeviceState",
     [](unsigned char *out) { return TolvexGetDeviceState(reinterpret_cast<DeviceState *>(out)); }},
    {"TolvexGetCardDataState",
     [](unsigned char *out) { return TolvexGetCardDataState(reinterpret_cast<CardDataState *>(out)); }},
    {"TolvexGetCardData",
     [](unsigned char *out) { return TolvexGetCardData(reinterpret_cast<TolvexCardData *>(out)); }},
    {"TolvexGetCardDataStr",
     [](unsigned char *out) { return TolvexGetCardDataStr(reinterpret_cast<char *>(out), "|"); }},
    {"TolvexSendCommand",
     [](unsigned char *out) { return TolvexSendCommand("version", 7, reinterpret_cast<char *>(out), 260); }},
    {"TolvexGetPID", [](unsigned char *out) { return TolvexGetPID(reinterpret_cast<int32_t *>(out)); }},
};

// A written byte that happens to equal kUntouched goes unnoticed, but one differing byte is
// enough. The product ID 0x2A11, for instance, is stored as the bytes 11, 2A, 00 and 00 in some
// order, none of them 5A.
bool Untouched(const std::vector<unsigned char> &memory)
{
    return std::all_of(memory.begin(), memory.end(), [](unsigned char b) { return b == kUntouched; });
}

class Faults : public SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        // Without card data TolvexGetCardData fails by itself, and
        // OffAndFaultsOffRestoreTheRealBehaviour could not expect status 0 and a written record.
        TolvexSimSwipeSample(1);
    }

    TolvexStatus CallWithUntouchedOutput(const OutputCall &c, bool &untouched)
    {
        // A fresh buffer for each call, so bytes written by one function cannot count against the
        // next. Its size is the sum of the record and the text, which leaves room to spare for
        // either.
        std::vector<unsigned char> output(sizeof(TolvexCardData) + TOLVEX_CARD_TEXT_SIZE, kUntouched);
        const TolvexStatus status = c.call(output.data());
        untouched = Untouched(output);
        return status;
    }
};

TEST_F(Faults, FailReturnsTheStatusAndWritesNothing)
{
    for (const OutputCall &c : kOutputCalls) {
        SCOPED_TRACE(c.function);
        // Faults pile up over the loop: TolvexSendCommand is already failing when the one for
        // TolvexGetPID is set, so control commands must still get in by their own way.
        ASSERT_EQ(Control(std::string("fault ") + c.function + " fail -17").status, 0);
        bool untouched = false;
        EXPECT_EQ(CallWithUntouchedOutput(c, untouched), -17);
        EXPECT_TRUE(untouched);
    }
}

TEST_F(Faults, WriteNothingSucceedsButWritesNothing)
{
    for (const OutputCall &c : kOutputCalls) {
        SCOPED_TRACE(c.function);
        ASSERT_EQ(Control(std::string("fault ") + c.function + " write-nothing").status, 0);
        bool untouched = false;
        // A caller cannot detect this case from the status; just the unchanged memory gives it
        // away.
        EXPECT_EQ(CallWithUntouchedOutput(c, untouched), 0);
        EXPECT_TRUE(untouched);
    }
}

TEST_F(Faults, OffAndFaultsOffRestoreTheRealBehaviour)
{
    for (const OutputCall &c : kOutputCalls) {
        SCOPED_TRACE(c.function);
        // Starts at the unwanted value, as in the two tests above, so the check passes only on a
        // result the call really gave.
        bool untouched = true;
        ASSERT_EQ(Control(std::string("fault ") + c.function + " fail 3").status, 0);
        ASSERT_EQ(Control(std::string("fault ") + c.function + " off").status, 0);
        EXPECT_EQ(CallWithUntouchedOutput(c, untouched), 0);
        EXPECT_FALSE(untouched);

        // A second fault is set so that faults-off has something to remove, now that "off" has
        // cleared the first.
        ASSERT_EQ(Control(std::string("fault ") + c.function + " write-nothing").status, 0);
        ASSERT_EQ(Control("faults-off").status, 0);
        EXPECT_EQ(CallWithUntouchedOutput(c, untouched), 0);
        EXPECT_FALSE(untouched);
    }
}

// Functions whose work is a change of state: a failing call changes nothing.
struct ActionCall
{
    const char *function;
    // Brings about the state that a call which wrongly did its work would visibly change, such as
    // an open device before TolvexCloseDevice.
    std::function<void()> prepare;
    std::function<TolvexStatus()> call;
    // Runs while the fault is still on, so it has to observe the state through functions other
    // than the failing one.
    std::function<void()> expectNothingChanged;
};

TEST_F(Faults, AFailingCallChangesNoState)
{
    const ActionCall cases[] = {
        {"TolvexOpenDevice", [] {}, [] { return TolvexOpenDevice(""); },
         [] { EXPECT_EQ(DeviceNow(), TOLVEX_DEVICE_DISCONNECTED); }},
        {"TolvexCloseDevice", [] { TolvexOpenDevice(""); }, [] { return TolvexCloseDevice(); },
         [] { EXPECT_EQ(DeviceNow(), TOLVEX_DEVICE_CONNECTED); }},
        {"TolvexClearBuffer", [] {}, [] { return TolvexClearBuffer(); },
         [] { EXPECT_EQ(PanNow(), "411111******1111"); }},
        {"TolvexSendCommand", [] {}, [] { return SendCommand("sim pid 1").status; },
         [] { EXPECT_EQ(ProductIdNow(), 0x2A11); }},
        {"TolvexCardDataStateChangedNotify", [this] { recorder.Register(); },
         [] { return TolvexCardDataStateChangedNotify(nullptr); },
         [this] {
             // Passing null would have unregistered the function. Card 1 was swiped before the
             // recorder registered, so exactly this swipe is counted, and it notifies although
             // card data was already ready.
             TolvexSimSwipeSample(2);
             EXPECT_EQ(recorder.CardData().size(), 1u) << "the registered function was dropped";
         }},
        {"TolvexDeviceStateChangedNotify", [this] { recorder.Register(); },
         [] { return TolvexDeviceStateChangedNotify(nullptr); },
         [this] {
             // The reset left the device disconnected, so this is a real change and must reach the
             // function that is still registered.
             TolvexSimSetDeviceState(TOLVEX_DEVICE_ERROR);
             EXPECT_EQ(recorder.Device().size(), 1u) << "the registered function was dropped";
         }},
    };
    for (const ActionCall &c : cases) {
        SCOPED_TRACE(c.function);
        // Removes the previous row's fault; otherwise the failing TolvexOpenDevice of the first
        // row would keep the second row's preparation from connecting. The recorder is cleared
        // separately, and the swipe is repeated because a reset discards card data.
        TolvexSimReset();
        recorder.Clear();
        TolvexSimSwipeSample(1);
        c.prepare();
        // Set after the preparation, which needs the real behaviour of the functions it calls.
        ASSERT_EQ(Control(std::string("fault ") + c.function + " fail 5").status, 0);
        EXPECT_EQ(c.call(), 5);
        c.expectNothingChanged();
    }
}

// Write-nothing withholds the output alone, unlike fail, which also stops the work.
// TolvexOpenDevice has no output, so this fault must leave its effect as it was.
TEST_F(Faults, WriteNothingStillDoesTheWork)
{
    ASSERT_EQ(Control("fault TolvexOpenDevice write-nothing").status, 0);
    ASSERT_EQ(Control("fault TolvexSendCommand write-nothing").status, 0);
    char response[8];
    std::memset(response, kUntouched, sizeof response);

    EXPECT_EQ(TolvexOpenDevice(""), 0);
    // The command is 9 bytes long without its terminator.
    EXPECT_EQ(TolvexSendCommand("sim pid 1", 9, response, sizeof response), 0);

    EXPECT_EQ(DeviceNow(), TOLVEX_DEVICE_CONNECTED);
    // The command took effect although its reply was withheld.
    EXPECT_EQ(ProductIdNow(), 1);
    // The first byte is enough to look at, since a reply starting with OK would have replaced it.
    EXPECT_EQ(static_cast<unsigned char>(response[0]), kUntouched);
}

} // namespace

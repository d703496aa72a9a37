// Calls TolvexJ's eight exports as a JVM would, found by name in the loaded library and handed a
// JNI environment of our own, against the simulated reader. Checks that each returns what the
// reader gave, uses no JNI function but the three string ones, gives back every text it
// borrows, and makes no further JNI call once the JVM has raised an exception. On Windows it
// also reads the DLL's version block and manifest. Prints each failed check with its case, what
// was expected and what came, and exits non-zero.
//
// Usage: tolvexj_jni_host <TolvexJ library>
#include "Check.h"
#include "FakeJni.h"
#include "LoadedLibrary.h"
#ifdef _WIN32
#include "VersionResources.h"
#endif

#include "TolvexSim.h"
#include "com_velnor_windows_tolvex_usb_VelnorTolvex.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// The exports' own types, taken from the declarations javac generates.
#define TOLVEXJ_EXPORT(method) Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1##method
// Type and name come from the same token, so a lookup cannot pair one method's name with another's
// signature. The decltype is not evaluated, so the host need not link against the exports. The 1
// after the underscore is JNI's escape for an underscore within a Java method name.
#define TOLVEXJ_FIND(library, method)                                                                        \
    library.Find<decltype(&TOLVEXJ_EXPORT(method))>(                                                         \
        "Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1" #method)

// Looks up the exports once, at construction. A missing one is left null, so AllFound must be true
// before a case calls through these pointers, and the library must stay loaded while they are in
// use.
struct BridgeExports
{
    explicit BridgeExports(const LoadedLibrary &library)
        : openDevice(TOLVEXJ_FIND(library, openDevice)), closeDevice(TOLVEXJ_FIND(library, closeDevice)),
          clearCardData(TOLVEXJ_FIND(library, clearCardData)),
          getDeviceConnectedState(TOLVEXJ_FIND(library, getDeviceConnectedState)),
          getCardDataState(TOLVEXJ_FIND(library, getCardDataState)),
          getCardData(TOLVEXJ_FIND(library, getCardData)), getProductID(TOLVEXJ_FIND(library, getProductID)),
          sendCommand(TOLVEXJ_FIND(library, SendCommand))
    {}

    bool AllFound() const
    {
        return openDevice && closeDevice && clearCardData && getDeviceConnectedState && getCardDataState &&
               getCardData && getProductID && sendCommand;
    }

    decltype(&TOLVEXJ_EXPORT(openDevice)) openDevice;
    decltype(&TOLVEXJ_EXPORT(closeDevice)) closeDevice;
    decltype(&TOLVEXJ_EXPORT(clearCardData)) clearCardData;
    decltype(&TOLVEXJ_EXPORT(getDeviceConnectedState)) getDeviceConnectedState;
    decltype(&TOLVEXJ_EXPORT(getCardDataState)) getCardDataState;
    decltype(&TOLVEXJ_EXPORT(getCardData)) getCardData;
    decltype(&TOLVEXJ_EXPORT(getProductID)) getProductID;
    decltype(&TOLVEXJ_EXPORT(SendCommand)) sendCommand;
};

// The entries one a line, so that a failure shows where two lists part.
std::string OneALine(const Strings &entries)
{
    // An empty list gives an empty text, which is how the cases express that nothing was called.
    std::string lines;
    for (const std::string &entry : entries)
        lines += entry + "\n";
    return lines;
}

// The simulated reader's record of the library calls made to it, one a line. Control commands sent
// through Sim are not expected in it, as the cases that compare the whole journal after one show.
std::string Journal()
{
    Strings entries;
    const int32_t count = TolvexSimJournalCount();
    for (int32_t index = 0; index < count; ++index) {
        // Zeroed anew for each entry, so nothing of a longer earlier one can remain.
        char entry[4096] = {};
        TolvexSimJournalEntry(index, entry, sizeof entry);
        entries.push_back(entry);
    }
    return OneALine(entries);
}

// Prepares the reader for a case. The status is checked here so that a refused command is reported
// under its own text, and not only as a puzzling result further on; the case carries on either
// way.
void Sim(const std::string &command)
{
    const CheckCase simCommand("sim " + command);
    char reply[4096] = {};
    const TolvexStatus status = TolvexSimControl(command.c_str(), reply, sizeof reply);
    CHECK_NUMBER(0, status);
}

// What a case works with. It holds references only, so the exports and the environment must
// outlive it.
struct Host
{
    BridgeExports &bridge;
    FakeJniEnvironment &jni;

    JNIEnv *Env() { return jni.Env(); }
    // A null result is spelled out, so it cannot pass for an empty string in a comparison.
    std::string Text(jstring string) { return string ? jni.TextOf(string) : "(null)"; }
    std::string Calls() { return OneALine(jni.Calls()); }
};

// Static native methods get their class as second argument; null will do as long as the export
// does not use it.
constexpr jclass NO_CLASS = nullptr;
const std::string NO_CALLS;

// The journal and the JNI record are separate, so their contents do not show that the release came
// after the library call. A text used after its release is left for a sanitizer to catch, since
// releasing frees the copy.
void OpenDeviceHandsTheBorrowedNameToTheLibrary(Host &host)
{
    const jint status = host.bridge.openDevice(host.Env(), NO_CLASS, host.jni.NewJavaString("USB-1"));
    CHECK_NUMBER(0, status);
    CHECK_TEXT(OneALine({"TolvexOpenDevice(\"USB-1\")"}), Journal());
    CHECK_TEXT(OneALine({"GetStringUTFChars", "ReleaseStringUTFChars"}), host.Calls());
}

void OpenDeviceWithoutNameOpensWithTheEmptyName(Host &host)
{
    host.bridge.openDevice(host.Env(), NO_CLASS, nullptr);
    CHECK_TEXT(OneALine({"TolvexOpenDevice(\"\")"}), Journal());
    // A null name must not reach GetStringUTFChars, which would count it as a misuse.
    CHECK_TEXT(NO_CALLS, host.Calls());
}

void OpenDeviceWhenTheNameCannotBeHadOpensWithTheEmptyName(Host &host)
{
    // With status 5 set up, the result below is seen to come from the library call, not from a
    // default of 0.
    Sim("fault TolvexOpenDevice fail 5");
    const jstring name = host.jni.NewJavaString("USB-1");
    host.jni.FailNextBorrow();
    const jint status = host.bridge.openDevice(host.Env(), NO_CLASS, name);
    CHECK_NUMBER(5, status);
    CHECK_TEXT(OneALine({"TolvexOpenDevice(\"\")"}), Journal());
    CHECK_TEXT(OneALine({"GetStringUTFChars"}), host.Calls());
    // The exception has to be left for Java to see; clearing it would also show up as a call to an
    // unexpected JNI function.
    CHECK(host.jni.ExceptionPending());
}

// Runs each method twice, first healthy and then with a fault that makes the library function
// return -7, which must come through with its sign. openDevice is given a null name so that the
// closing check for no JNI calls can cover all three methods.
void StatusMethodsReturnTheLibraryStatus(Host &host)
{
    const struct
    {
        const char *function;
        std::function<jint()> call;
    } methods[] = {
        {"TolvexOpenDevice", [&] { return host.bridge.openDevice(host.Env(), NO_CLASS, nullptr); }},
        {"TolvexCloseDevice", [&] { return host.bridge.closeDevice(host.Env(), NO_CLASS); }},
        {"TolvexClearBuffer", [&] { return host.bridge.clearCardData(host.Env(), NO_CLASS); }},
    };
    for (const auto &method : methods) {
        const CheckCase calling(method.function);
        CHECK_NUMBER(0, method.call());
        Sim(std::string("fault ") + method.function + " fail -7");
        CHECK_NUMBER(-7, method.call());
    }
    CHECK_TEXT(NO_CALLS, host.Calls());
}

void StateQueriesReturnTheStates(Host &host)
{
    Sim("connect");
    Sim("card-error");
    CHECK_NUMBER(1, host.bridge.getDeviceConnectedState(host.Env(), NO_CLASS));
    CHECK_NUMBER(2, host.bridge.getCardDataState(host.Env(), NO_CLASS));
    // The reader is still connected and gave 1 just before, so the 0 expected next shows that a
    // state the library does not write is returned as 0, not as a leftover value.
    Sim("fault TolvexGetDeviceState write-nothing");
    const jint stateNotWritten = host.bridge.getDeviceConnectedState(host.Env(), NO_CLASS);
    CHECK_NUMBER(0, stateNotWritten);
    CHECK_TEXT(NO_CALLS, host.Calls());
}

void CardDataReachesJavaAsModifiedUtf8(Host &host)
{
    // Two items: the first is A, a four-byte character and B, the second a lone byte 80. The four
    // bytes F0 9F 98 80 must arrive as the surrogate pair ED A0 BD ED B8 80, and the lone 80 as C2
    // 80, with the separator between the items.
    Sim("items-hex 41F09F988042 80");
    const jstring cardData = host.bridge.getCardData(host.Env(), NO_CLASS);
    // The literal is split before B because B is a hex digit and would otherwise be read as part
    // of the escape.
    CHECK_TEXT(std::string("A\xED\xA0\xBD\xED\xB8\x80"
                           "B|\xC2\x80"),
               host.Text(cardData));
    CHECK_TEXT(OneALine({"TolvexGetCardDataStr(\"|\")"}), Journal());
    CHECK_TEXT(OneALine({"NewStringUTF"}), host.Calls());
}

void CardDataIsEmptyWhenTheLibraryWritesNothing(Host &host)
{
    // The result must be an empty Java string; a null one would read "(null)" here and fail.
    CHECK_TEXT("", host.Text(host.bridge.getCardData(host.Env(), NO_CLASS)));
}

void ProductIdIsFormattedInDecimal(Host &host)
{
    // The id is signed, so -1 must not turn into a large unsigned number.
    Sim("pid -1");
    CHECK_TEXT("-1", host.Text(host.bridge.getProductID(host.Env(), NO_CLASS)));
    Sim("fault TolvexGetPID write-nothing");
    const std::string idNotWritten = host.Text(host.bridge.getProductID(host.Env(), NO_CLASS));
    CHECK_TEXT("0", idNotWritten);
    // One string is made for each of the two queries, even when the id was not written.
    CHECK_TEXT(OneALine({"NewStringUTF", "NewStringUTF"}), host.Calls());
}

void SendCommandReturnsTheReply(Host &host)
{
    const jstring reply = host.bridge.sendCommand(host.Env(), NO_CLASS, host.jni.NewJavaString("version"), 7);
    CHECK_TEXT("TolvexSim 1.0", host.Text(reply));
    // 7 is the length of the text and 4096 the room offered for the reply.
    CHECK_TEXT(OneALine({"TolvexSendCommand(\"version\",7,4096)"}), Journal());
    // The command is given back before the reply's string is made.
    CHECK_TEXT(OneALine({"GetStringUTFChars", "ReleaseStringUTFChars", "NewStringUTF"}), host.Calls());
}

void SendCommandKeepsTheLengthWithinTheText(Host &host)
{
    const jstring command = host.jni.NewJavaString("version");
    host.bridge.sendCommand(host.Env(), NO_CLASS, command, 3);
    host.bridge.sendCommand(host.Env(), NO_CLASS, command, 99);
    host.bridge.sendCommand(host.Env(), NO_CLASS, command, -4);
    // The text has 7 bytes: length 3 cuts it to "ver", 99 is brought down to 7, and -4 is raised
    // to 0.
    CHECK_TEXT(OneALine({"TolvexSendCommand(\"ver\",3,4096)", "TolvexSendCommand(\"version\",7,4096)",
                         "TolvexSendCommand(\"\",0,4096)"}),
               Journal());
}

// A null command must end in an empty reply, not null, without the library being called or a text
// being borrowed.
void SendCommandWithoutCommandCallsNothing(Host &host)
{
    const jstring reply = host.bridge.sendCommand(host.Env(), NO_CLASS, nullptr, 7);
    CHECK_TEXT("", host.Text(reply));
    CHECK_TEXT("", Journal());
    CHECK_TEXT(OneALine({"NewStringUTF"}), host.Calls());
}

void SendCommandWhenTheTextCannotBeHadLeavesTheException(Host &host)
{
    const jstring command = host.jni.NewJavaString("version");
    host.jni.FailNextBorrow();
    const jstring reply = host.bridge.sendCommand(host.Env(), NO_CLASS, command, 7);
    // NewStringUTF may not be called while the exception is pending, so null is the only reply
    // left to give, and the library is not called either.
    CHECK(reply == nullptr);
    CHECK_TEXT("", Journal());
    CHECK_TEXT(OneALine({"GetStringUTFChars"}), host.Calls());
    CHECK(host.jni.ExceptionPending());
}

void RepliesWithoutNulEndAtTheBufferSize(Host &host)
{
    // The reply is "OK" and the overfill pads it with # up to the end of the buffer, leaving no
    // NUL. The expected text is 2 + 4094 = 4096 bytes, so the bridge has to stop at the size it
    // offered and not look for a terminator.
    Sim("reply-hex 4F4B");
    Sim("overfill on");
    const jstring reply = host.bridge.sendCommand(host.Env(), NO_CLASS, host.jni.NewJavaString("status"), 6);
    CHECK_TEXT("OK" + std::string(4094, '#'), host.Text(reply));
}

// The cases in the order they run; one that is not listed here does not run.
const struct
{
    const char *name;
    void (*run)(Host &);
} CASES[] = {
    {"openDevice hands the borrowed name to the library", OpenDeviceHandsTheBorrowedNameToTheLibrary},
    {"openDevice without name opens with \"\"", OpenDeviceWithoutNameOpensWithTheEmptyName},
    {"openDevice when the name cannot be had opens with \"\"",
     OpenDeviceWhenTheNameCannotBeHadOpensWithTheEmptyName},
    {"status methods return the library status", StatusMethodsReturnTheLibraryStatus},
    {"state queries return the states", StateQueriesReturnTheStates},
    {"card data reaches Java as modified UTF-8", CardDataReachesJavaAsModifiedUtf8},
    {"card data is empty when the library writes nothing", CardDataIsEmptyWhenTheLibraryWritesNothing},
    {"product id is formatted in decimal", ProductIdIsFormattedInDecimal},
    {"SendCommand returns the reply", SendCommandReturnsTheReply},
    {"SendCommand keeps the length within the text", SendCommandKeepsTheLengthWithinTheText},
    {"SendCommand without command calls nothing", SendCommandWithoutCommandCallsNothing},
    {"SendCommand when the text cannot be had leaves the exception",
     SendCommandWhenTheTextCannotBeHadLeavesTheException},
    {"replies without NUL end at the buffer size", RepliesWithoutNulEndAtTheBufferSize},
};

// Every case, on a freshly reset reader and a fresh record of JNI calls, and afterwards the
// rules every export keeps: nothing borrowed is kept and no other JNI function is touched.
void RunCases(BridgeExports &bridge)
{
    for (const auto &testCase : CASES) {
        // Comparing the count before and after tells whether this case failed, since failures add
        // up over the whole run.
        const int failedBefore = CheckFailures();
        {
            const CheckCase named(testCase.name);
            // The simulated reader outlives a case, so without the reset its faults, items and
            // journal would carry over into the next.
            TolvexSimReset();
            FakeJniEnvironment jni;
            Host host{bridge, jni};
            testCase.run(host);
            const std::string jniRulesBroken = OneALine(jni.Misuses());
            // The text lists the breaches themselves, so a failure shows which rules were broken;
            // calls made with an exception pending are among them.
            CHECK_TEXT("", jniRulesBroken);
            const std::size_t textsNotGivenBack = jni.OutstandingBorrows();
            CHECK_NUMBER(0, textsNotGivenBack);
        }
        std::printf("%s %s\n", CheckFailures() == failedBefore ? "ok  " : "FAIL", testCase.name);
    }
}

} // namespace

// Exits with 2 on wrong usage and otherwise with what CheckSummary returns. Loading and lookup
// must both succeed before the cases run, and each failure there is counted like a failed check.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <TolvexJ library>\n", argv[0]);
        return 2;
    }
    // Declared before the exports so that it is destroyed after them; the function pointers are
    // valid only while it lives.
    const LoadedLibrary library(argv[1]);
    if (!library.Loaded()) {
        CheckFailed(__LINE__, std::string("cannot load ") + argv[1] + ": " + library.Error());
        return CheckSummary();
    }
    BridgeExports bridge(library);
    // The cases call the pointers without testing them, so a missing export has to end the run
    // here.
    if (!bridge.AllFound()) {
        CheckFailed(__LINE__, std::string(argv[1]) + " lacks some of the eight native methods");
        return CheckSummary();
    }
    RunCases(bridge);
#ifdef _WIN32
    CheckTolvexJResources(argv[1]);
#endif
    return CheckSummary();
}

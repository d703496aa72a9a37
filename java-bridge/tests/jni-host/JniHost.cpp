// Calls TolvexJ's eight exports as a JVM would, found by name in the loaded library and handed a
// JNI environment of our own, against the simulated reader. Checks that each returns what the
// reader gave, uses no JNI function but the three string ones, gives back every text it
// borrows, and makes no further JNI call once the JVM has raised an exception. On Windows it
// also reads the DLL's version block and manifest. Exits non-zero when any check fails.
//
// Usage: tolvexj_jni_host <TolvexJ library>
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
#define TOLVEXJ_FIND(library, method)                                                        \
    library.Find<decltype(&TOLVEXJ_EXPORT(method))>(                                          \
        "Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1" #method)

struct BridgeExports
{
    explicit BridgeExports(const LoadedLibrary &library)
        : openDevice(TOLVEXJ_FIND(library, openDevice)),
          closeDevice(TOLVEXJ_FIND(library, closeDevice)),
          clearCardData(TOLVEXJ_FIND(library, clearCardData)),
          getDeviceConnectedState(TOLVEXJ_FIND(library, getDeviceConnectedState)),
          getCardDataState(TOLVEXJ_FIND(library, getCardDataState)),
          getCardData(TOLVEXJ_FIND(library, getCardData)),
          getProductID(TOLVEXJ_FIND(library, getProductID)),
          sendCommand(TOLVEXJ_FIND(library, SendCommand))
    {
    }

    bool AllFound() const
    {
        return openDevice && closeDevice && clearCardData && getDeviceConnectedState &&
               getCardDataState && getCardData && getProductID && sendCommand;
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

// Bytes as C escapes, so that a failure shows exactly which differ.
std::string Shown(const std::string &bytes)
{
    std::string shown = "\"";
    for (unsigned char byte : bytes) {
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            shown += static_cast<char>(byte);
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        }
    }
    return shown + "\"";
}

std::string Shown(const Strings &strings)
{
    std::string shown = "[";
    for (const std::string &text : strings)
        shown += (shown.size() > 1 ? ", " : "") + Shown(text);
    return shown + "]";
}

std::string Shown(long long number)
{
    return std::to_string(number);
}

// One named case's checks; a failure names the case and shows both values.
class CaseChecks
{
public:
    explicit CaseChecks(std::string caseName) : m_caseName(std::move(caseName)) {}

    template <typename Value>
    void Equal(const char *what, const Value &actual, const Value &expected)
    {
        if (actual == expected)
            return;
        ++m_failures;
        std::printf("FAIL %s: %s\n  expected %s\n  actual   %s\n", m_caseName.c_str(), what,
                    Shown(expected).c_str(), Shown(actual).c_str());
    }

    void True(const char *what, bool condition)
    {
        if (condition)
            return;
        ++m_failures;
        std::printf("FAIL %s: %s\n", m_caseName.c_str(), what);
    }

    int Failures() const { return m_failures; }

private:
    std::string m_caseName;
    int m_failures = 0;
};

Strings Journal()
{
    Strings entries;
    const int32_t count = TolvexSimJournalCount();
    for (int32_t index = 0; index < count; ++index) {
        char entry[4096] = {};
        TolvexSimJournalEntry(index, entry, sizeof entry);
        entries.push_back(entry);
    }
    return entries;
}

void Sim(CaseChecks &checks, const std::string &command)
{
    char reply[4096] = {};
    const TolvexStatus status = TolvexSimControl(command.c_str(), reply, sizeof reply);
    checks.Equal(("sim " + command).c_str(), status, 0);
}

struct Host
{
    BridgeExports &bridge;
    FakeJniEnvironment &jni;
    CaseChecks &checks;

    JNIEnv *Env() { return jni.Env(); }
    std::string Text(jstring string) { return string ? jni.TextOf(string) : "(null)"; }
};

constexpr jclass NO_CLASS = nullptr;
const Strings NO_CALLS;

void OpenDeviceHandsTheBorrowedNameToTheLibrary(Host &host)
{
    const jint status = host.bridge.openDevice(host.Env(), NO_CLASS, host.jni.NewJavaString("USB-1"));
    host.checks.Equal("status", status, 0);
    host.checks.Equal("journal", Journal(), Strings{"TolvexOpenDevice(\"USB-1\")"});
    host.checks.Equal("JNI calls", host.jni.Calls(),
                      Strings{"GetStringUTFChars", "ReleaseStringUTFChars"});
}

void OpenDeviceWithoutNameOpensWithTheEmptyName(Host &host)
{
    host.bridge.openDevice(host.Env(), NO_CLASS, nullptr);
    host.checks.Equal("journal", Journal(), Strings{"TolvexOpenDevice(\"\")"});
    host.checks.Equal("JNI calls", host.jni.Calls(), NO_CALLS);
}

void OpenDeviceWhenTheNameCannotBeHadOpensWithTheEmptyName(Host &host)
{
    Sim(host.checks, "fault TolvexOpenDevice fail 5");
    const jstring name = host.jni.NewJavaString("USB-1");
    host.jni.FailNextBorrow();
    const jint status = host.bridge.openDevice(host.Env(), NO_CLASS, name);
    host.checks.Equal("status", status, 5);
    host.checks.Equal("journal", Journal(), Strings{"TolvexOpenDevice(\"\")"});
    host.checks.Equal("JNI calls", host.jni.Calls(), Strings{"GetStringUTFChars"});
    host.checks.True("the JVM's exception still pending", host.jni.ExceptionPending());
}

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
        host.checks.Equal(method.function, method.call(), 0);
        Sim(host.checks, std::string("fault ") + method.function + " fail -7");
        host.checks.Equal(method.function, method.call(), -7);
    }
    host.checks.Equal("JNI calls", host.jni.Calls(), NO_CALLS);
}

void StateQueriesReturnTheStates(Host &host)
{
    Sim(host.checks, "connect");
    Sim(host.checks, "card-error");
    host.checks.Equal("device state", host.bridge.getDeviceConnectedState(host.Env(), NO_CLASS), 1);
    host.checks.Equal("card data state", host.bridge.getCardDataState(host.Env(), NO_CLASS), 2);
    Sim(host.checks, "fault TolvexGetDeviceState write-nothing");
    host.checks.Equal("device state not written",
                      host.bridge.getDeviceConnectedState(host.Env(), NO_CLASS), 0);
    host.checks.Equal("JNI calls", host.jni.Calls(), NO_CALLS);
}

void CardDataReachesJavaAsModifiedUtf8(Host &host)
{
    Sim(host.checks, "items-hex 41F09F988042 80");
    const jstring cardData = host.bridge.getCardData(host.Env(), NO_CLASS);
    host.checks.Equal("card data", host.Text(cardData),
                      std::string("A\xED\xA0\xBD\xED\xB8\x80" "B|\xC2\x80"));
    host.checks.Equal("journal", Journal(), Strings{"TolvexGetCardDataStr(\"|\")"});
    host.checks.Equal("JNI calls", host.jni.Calls(), Strings{"NewStringUTF"});
}

void CardDataIsEmptyWhenTheLibraryWritesNothing(Host &host)
{
    host.checks.Equal("card data", host.Text(host.bridge.getCardData(host.Env(), NO_CLASS)),
                      std::string());
}

void ProductIdIsFormattedInDecimal(Host &host)
{
    Sim(host.checks, "pid -1");
    host.checks.Equal("product id -1", host.Text(host.bridge.getProductID(host.Env(), NO_CLASS)),
                      std::string("-1"));
    Sim(host.checks, "fault TolvexGetPID write-nothing");
    host.checks.Equal("product id not written",
                      host.Text(host.bridge.getProductID(host.Env(), NO_CLASS)), std::string("0"));
    host.checks.Equal("JNI calls", host.jni.Calls(), Strings{"NewStringUTF", "NewStringUTF"});
}

void SendCommandReturnsTheReply(Host &host)
{
    const jstring reply = host.bridge.sendCommand(host.Env(), NO_CLASS,
                                                  host.jni.NewJavaString("version"), 7);
    host.checks.Equal("reply", host.Text(reply), std::string("TolvexSim 1.0"));
    host.checks.Equal("journal", Journal(), Strings{"TolvexSendCommand(\"version\",7,4096)"});
    host.checks.Equal("JNI calls", host.jni.Calls(),
                      Strings{"GetStringUTFChars", "ReleaseStringUTFChars", "NewStringUTF"});
}

void SendCommandKeepsTheLengthWithinTheText(Host &host)
{
    const jstring command = host.jni.NewJavaString("version");
    host.bridge.sendCommand(host.Env(), NO_CLASS, command, 3);
    host.bridge.sendCommand(host.Env(), NO_CLASS, command, 99);
    host.bridge.sendCommand(host.Env(), NO_CLASS, command, -4);
    host.checks.Equal("journal", Journal(),
                      Strings{"TolvexSendCommand(\"ver\",3,4096)",
                              "TolvexSendCommand(\"version\",7,4096)",
                              "TolvexSendCommand(\"\",0,4096)"});
}

void SendCommandWithoutCommandCallsNothing(Host &host)
{
    const jstring reply = host.bridge.sendCommand(host.Env(), NO_CLASS, nullptr, 7);
    host.checks.Equal("reply", host.Text(reply), std::string());
    host.checks.Equal("journal", Journal(), Strings{});
    host.checks.Equal("JNI calls", host.jni.Calls(), Strings{"NewStringUTF"});
}

void SendCommandWhenTheTextCannotBeHadLeavesTheException(Host &host)
{
    const jstring command = host.jni.NewJavaString("version");
    host.jni.FailNextBorrow();
    const jstring reply = host.bridge.sendCommand(host.Env(), NO_CLASS, command, 7);
    host.checks.True("no result", reply == nullptr);
    host.checks.Equal("journal", Journal(), Strings{});
    host.checks.Equal("JNI calls", host.jni.Calls(), Strings{"GetStringUTFChars"});
    host.checks.True("the JVM's exception still pending", host.jni.ExceptionPending());
}

void RepliesWithoutNulEndAtTheBufferSize(Host &host)
{
    Sim(host.checks, "reply-hex 4F4B");
    Sim(host.checks, "overfill on");
    const jstring reply = host.bridge.sendCommand(host.Env(), NO_CLASS,
                                                  host.jni.NewJavaString("status"), 6);
    host.checks.Equal("reply", host.Text(reply), "OK" + std::string(4094, '#'));
}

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
int RunCases(BridgeExports &bridge)
{
    int failures = 0;
    for (const auto &testCase : CASES) {
        TolvexSimReset();
        FakeJniEnvironment jni;
        CaseChecks checks(testCase.name);
        Host host{bridge, jni, checks};
        testCase.run(host);
        checks.Equal("JNI rules broken", jni.Misuses(), Strings{});
        checks.Equal("texts not given back", jni.OutstandingBorrows(), std::size_t{0});
        std::printf("%s %s\n", checks.Failures() == 0 ? "ok  " : "FAIL", testCase.name);
        failures += checks.Failures();
    }
    return failures;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <TolvexJ library>\n", argv[0]);
        return 2;
    }
    const LoadedLibrary library(argv[1]);
    if (!library.Loaded()) {
        std::printf("FAIL cannot load %s: %s\n", argv[1], library.Error().c_str());
        return 1;
    }
    BridgeExports bridge(library);
    if (!bridge.AllFound()) {
        std::printf("FAIL %s lacks some of the eight native methods\n", argv[1]);
        return 1;
    }
    int failures = RunCases(bridge);
#ifdef _WIN32
    failures += CheckTolvexJResources(argv[1]);
#endif
    std::printf("%d check(s) failed\n", failures);
    return failures == 0 ? 0 : 1;
}

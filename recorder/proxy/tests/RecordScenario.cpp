// A program on the reader library: it makes the calls a scenario names and prints what it saw
// (statuses, states, notifications). Built twice: linked against the recording proxy, for the
// proxy's tests to set beside the session file, and against the simulated reader, to replay it.
#include "Tolvex.h"
#include "TolvexText.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace {

// Notifications may arrive on a thread other than the one making the calls; holding this for a
// whole line keeps two lines from mixing.
std::mutex g_printing;
// Set at the start of main, before a scenario can register a notification function, so Where can
// read it from another thread without a lock.
std::thread::id g_mainThread;

// The flush matters because a test reads stdout through a pipe with stderr joined to it: buffered
// lines would otherwise turn up after stderr text written later.
void Print(const std::string &line)
{
    const std::lock_guard<std::mutex> guard(g_printing);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Compares the running thread with the one main noted, so the output shows whether a notification
// came from within a call on the main thread or on another thread.
std::string Where()
{
    return std::this_thread::get_id() == g_mainThread ? "caller" : "other";
}

void TOLVEX_CALL OnDevice(DeviceState state)
{
    Print("notified device " + std::to_string(state) + " on " + Where());
}

void TOLVEX_CALL OnCardData(CardDataState state)
{
    Print("notified card-data " + std::to_string(state) + " on " + Where());
}

// The reply starts zeroed, so a call that writes nothing prints as an empty reply. The length
// passed leaves out the terminating NUL: 7 for "version".
std::string Send(const char *command)
{
    char reply[260] = {};
    const TolvexStatus status =
        TolvexSendCommand(command, static_cast<int32_t>(std::strlen(command)), reply, sizeof reply);
    Print(std::string("send ") + std::to_string(status) + " " + reply);
    return reply;
}

// Prints each status beside its value; the variables start at zero or empty, so a failed call that
// leaves them alone still prints something definite.
void ReadSwipe()
{
    CardDataState cardState = 0;
    const TolvexStatus stateStatus = TolvexGetCardDataState(&cardState);
    Print("card-data state " + std::to_string(stateStatus) + " " + std::to_string(cardState));
    TolvexCardData record{};
    const TolvexStatus recordStatus = TolvexGetCardData(&record);
    Print("record " + std::to_string(recordStatus) + " PAN " + std::string(TolvexFieldText(record.PAN)));
    char text[TOLVEX_CARD_TEXT_SIZE] = {};
    const TolvexStatus textStatus = TolvexGetCardDataStr(text, "|");
    Print("text " + std::to_string(textStatus) + " " + std::to_string(std::strlen(text)) + " bytes");
}

// The calls of a program's ordinary run: open, a swipe, the command channel, close.
void Session()
{
    // Both functions are registered before the open, so a notification that the open itself brings
    // about is not missed.
    Print("register device " + std::to_string(TolvexDeviceStateChangedNotify(OnDevice)));
    Print("register card-data " + std::to_string(TolvexCardDataStateChangedNotify(OnCardData)));
    Print("open " + std::to_string(TolvexOpenDevice("")));
    Send("sim swipe 2");
    Send("sim flush");
    ReadSwipe();
    Send("version");
    int32_t productId = 0;
    const TolvexStatus pidStatus = TolvexGetPID(&productId);
    Print("pid " + std::to_string(pidStatus) + " " + std::to_string(productId));
    DeviceState deviceState = 0;
    const TolvexStatus deviceStatus = TolvexGetDeviceState(&deviceState);
    Print("device state " + std::to_string(deviceStatus) + " " + std::to_string(deviceState));
    // A deliberate null pointer: the status the library answers with becomes part of the output.
    Print("null state " + std::to_string(TolvexGetDeviceState(nullptr)));
    Print("clear " + std::to_string(TolvexClearBuffer()));
    Print("close " + std::to_string(TolvexCloseDevice()));
}

// A reader set to send clear data: the program gets it; the session must not.
void ClearSwipe()
{
    Print("open " + std::to_string(TolvexOpenDevice("")));
    Send("sim security clear");
    Send("sim swipe 1");
    TolvexCardData record{};
    TolvexGetCardData(&record);
    // The comparison is made inside the program and only yes or no is printed, so this line does
    // not show the card number.
    Print(std::string("program got the clear PAN: ") +
          (std::strcmp(record.PAN, "4111111111111111") == 0 ? "yes" : "no"));
    char text[TOLVEX_CARD_TEXT_SIZE] = {};
    TolvexGetCardDataStr(text, "\r\n");
    // Looks for the number between ';' and '=', the way track 2 begins, so a PAN standing alone in
    // the text would not count.
    Print(std::string("program got the clear tracks: ") +
          (std::strstr(text, ";4111111111111111=") != nullptr ? "yes" : "no"));
    Print("close " + std::to_string(TolvexCloseDevice()));
}

// Two threads calling at once, each with its own calls.
void Threads()
{
    TolvexOpenDevice("");
    // Each thread makes 200 calls with a state variable of its own, so the two share nothing here
    // but the library.
    const auto poll = [] {
        for (int i = 0; i < 200; ++i) {
            DeviceState state = 0;
            TolvexGetDeviceState(&state);
        }
    };
    std::thread other(poll);
    poll();
    // Joined before the close, so that no poll can come after it.
    other.join();
    Print("close " + std::to_string(TolvexCloseDevice()));
}

// What the program's notification functions saw of swipes, read there as the demo reads them.
struct SwipesSeen
{
    std::mutex mutex;
    std::condition_variable changed;
    // Printed only at the end of Till, so the place of these lines in the output does not depend
    // on when the library's thread ran.
    std::vector<std::string> lines;
};
SwipesSeen g_swipes;

// Serves both kinds of Till: the library calls it as a notification, and the polling branch calls
// it directly with the last state it saw. Only a ready state makes it read the swipe and clear the
// buffer; another state gives a bare line such as "card-data 0".
void TOLVEX_CALL ReadSwipeWhenNotified(CardDataState state)
{
    std::string line = "card-data " + std::to_string(state);
    if (state == TOLVEX_CARD_DATA_READY) {
        TolvexCardData record{};
        const TolvexStatus status = TolvexGetCardData(&record);
        char text[TOLVEX_CARD_TEXT_SIZE] = {};
        const TolvexStatus textStatus = TolvexGetCardDataStr(text, "\r\n");
        // The record and the text are already in local variables, so it does not matter at what
        // moment the clear runs while the line is put together.
        line += ": record " + std::to_string(status) + " PAN " + std::string(TolvexFieldText(record.PAN)) +
                " KSN " + std::string(TolvexFieldText(record.DUKPTKSN)) + ", text " +
                std::to_string(textStatus) + " of " + std::to_string(std::strlen(text)) + " bytes, cleared " +
                std::to_string(TolvexClearBuffer());
    }
    // Taken only after the library calls: a notification raised inside one of them on this thread
    // would need the same mutex, which cannot be locked twice.
    const std::lock_guard<std::mutex> guard(g_swipes.mutex);
    g_swipes.lines.push_back(line);
    g_swipes.changed.notify_all();
}

// Wakes nobody, since the wait in Till counts card-data lines only.
void TOLVEX_CALL NoteDevice(DeviceState state)
{
    const std::lock_guard<std::mutex> guard(g_swipes.mutex);
    g_swipes.lines.push_back("device " + std::to_string(state));
}

// The caller must hold g_swipes.mutex, as the wait in Till does when it evaluates its condition.
// The colon is written only for a swipe that was read, so "card-data 0" and "device 1" do not
// count.
size_t ReadySwipes()
{
    size_t ready = 0;
    for (const std::string &line : g_swipes.lines)
        ready += line.rfind("card-data 1:", 0) == 0 ? 1 : 0;
    return ready;
}

// A till's day in brief, with the autopilot swiping: two swipes, an unplug and replug, an injected
// fault, commands. `events`: swipes are read in the card-data notification; otherwise by polling.
void Till(bool events)
{
    if (events) {
        TolvexDeviceStateChangedNotify(NoteDevice);
        TolvexCardDataStateChangedNotify(ReadSwipeWhenNotified);
    }
    Print("open " + std::to_string(TolvexOpenDevice("")));
    Send("sim autopilot 100");
    for (size_t swipe = 0; swipe < 2; ++swipe) {
        if (events) {
            std::unique_lock<std::mutex> lock(g_swipes.mutex);
            // The total so far is compared with the index: round 0 needs one swipe read, round 1
            // needs two, so a swipe that came before the wait began counts at once. After 20
            // seconds the run goes on, and the printed line makes the replay test fail.
            if (!g_swipes.changed.wait_for(lock, std::chrono::seconds(20),
                                           [&] { return ReadySwipes() > swipe; }))
                Print("no swipe came");
            continue;
        }
        // Polling as the demo does, only faster; bounded.
        CardDataState state = 0;
        // 2000 polls with 10 ms between them give about 20 seconds, the same bound as the wait
        // above. If they run out, the call below adds only a bare line.
        for (int poll = 0; poll < 2000 && state != TOLVEX_CARD_DATA_READY; ++poll) {
            TolvexGetCardDataState(&state);
            if (state != TOLVEX_CARD_DATA_READY)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ReadSwipeWhenNotified(state);
    }
    Send("sim autopilot off");
    Send("sim disconnect");
    DeviceState device = 0;
    const TolvexStatus deviceStatus = TolvexGetDeviceState(&device);
    Print("unplugged: device state " + std::to_string(deviceStatus) + " " + std::to_string(device));
    Send("sim connect");
    // The 7 is the status the replay test looks for in the "pid with a fault" line.
    Send("sim fault TolvexGetPID fail 7");
    int32_t productId = 0;
    Print("pid with a fault " + std::to_string(TolvexGetPID(&productId)));
    Send("sim faults-off");
    Send("version");
    Print("close " + std::to_string(TolvexCloseDevice()));
    // The last notifications may still be on their way from the library's thread.
    Send("sim flush");
    // Locked after the flush, not before: notifications still arriving need this mutex to add
    // their lines.
    const std::lock_guard<std::mutex> guard(g_swipes.mutex);
    for (const std::string &line : g_swipes.lines)
        Print("seen " + line);
}

// A till's run with threads of its own: workers poll the reader and send commands free-running,
// while the main thread swipes (notified inside its call, then from the library's thread, where
// the notification function reads the card and asks the device state), unplugs and plugs the
// reader in again. Each thread writes what it saw into a log of its own, printed at the end: what
// a thread saw depends on when its calls came among the others', which the replay must keep.
struct ThreadLog
{
    std::vector<std::string> lines;
    void Add(std::string line) { lines.push_back(std::move(line)); }
};

struct NotifiedLog
{
    std::mutex mutex;
    std::condition_variable changed;
    ThreadLog log;
    size_t swipes = 0;
};
NotifiedLog g_notified;
thread_local ThreadLog *t_log = nullptr;

void TOLVEX_CALL DeviceToLog(DeviceState state)
{
    DeviceState asked = -1;
    const TolvexStatus status = TolvexGetDeviceState(&asked);
    const std::string line = "device " + std::to_string(state) + " on " + Where() + ", asked " +
                             std::to_string(status) + " " + std::to_string(asked);
    if (t_log) {
        t_log->Add("notified " + line);
        return;
    }
    const std::lock_guard<std::mutex> guard(g_notified.mutex);
    g_notified.log.Add(line);
}

void TOLVEX_CALL CardDataToLog(CardDataState state)
{
    std::string line = "card-data " + std::to_string(state) + " on " + Where();
    if (state == TOLVEX_CARD_DATA_READY) {
        TolvexCardData record{};
        const TolvexStatus recordStatus = TolvexGetCardData(&record);
        char text[TOLVEX_CARD_TEXT_SIZE] = {};
        const TolvexStatus textStatus = TolvexGetCardDataStr(text, "|");
        line += ": record " + std::to_string(recordStatus) + " PAN " +
                std::string(TolvexFieldText(record.PAN)) + ", text " + std::to_string(textStatus) + " of " +
                std::to_string(std::strlen(text)) + " bytes, cleared " + std::to_string(TolvexClearBuffer());
    }
    if (t_log) {
        t_log->Add("notified " + line);
        return;
    }
    const std::lock_guard<std::mutex> guard(g_notified.mutex);
    g_notified.log.Add(line);
    g_notified.swipes += state == TOLVEX_CARD_DATA_READY ? 1 : 0;
    g_notified.changed.notify_all();
}

std::string Logged(ThreadLog &log, const char *command)
{
    char reply[260] = {};
    const TolvexStatus status =
        TolvexSendCommand(command, static_cast<int32_t>(std::strlen(command)), reply, sizeof reply);
    log.Add(std::string("send ") + std::to_string(status) + " " + reply);
    return reply;
}

void Worker(int number, ThreadLog &log)
{
    t_log = &log;
    // Its first call is its own, so that the replay knows the thread by it.
    Logged(log, ("worker" + std::string(static_cast<size_t>(number), '!')).c_str());
    for (int round = 0; round < 40; ++round) {
        DeviceState device = -1;
        const TolvexStatus deviceStatus = TolvexGetDeviceState(&device);
        CardDataState cardData = -1;
        const TolvexStatus cardStatus = TolvexGetCardDataState(&cardData);
        int32_t productId = -1;
        const TolvexStatus pidStatus = TolvexGetPID(&productId);
        log.Add("device " + std::to_string(deviceStatus) + " " + std::to_string(device) + ", card-data " +
                std::to_string(cardStatus) + " " + std::to_string(cardData) + ", pid " +
                std::to_string(pidStatus) + " " + std::to_string(productId));
        if (round % 10 == 0)
            Logged(log, "version");
    }
}

bool AwaitSwipes(size_t count)
{
    std::unique_lock<std::mutex> lock(g_notified.mutex);
    return g_notified.changed.wait_for(lock, std::chrono::seconds(20),
                                       [&] { return g_notified.swipes >= count; });
}

void TillThreads()
{
    ThreadLog main;
    t_log = &main;
    main.Add("register device " + std::to_string(TolvexDeviceStateChangedNotify(DeviceToLog)));
    main.Add("register card-data " + std::to_string(TolvexCardDataStateChangedNotify(CardDataToLog)));
    main.Add("open " + std::to_string(TolvexOpenDevice("")));
    ThreadLog workerLogs[3];
    std::vector<std::thread> workers;
    for (int number = 1; number <= 3; ++number)
        workers.emplace_back(Worker, number, std::ref(workerLogs[number - 1]));
    // Notified inside the call, on this thread.
    Logged(main, "sim swipe 2");
    // Notified from the library's own thread from now on.
    Logged(main, "sim notify thread");
    Logged(main, "sim swipe 3");
    main.Add(std::string("first swipe from the library's thread ") + (AwaitSwipes(1) ? "read" : "not read"));
    Logged(main, "sim disconnect");
    DeviceState device = -1;
    const TolvexStatus deviceStatus = TolvexGetDeviceState(&device);
    main.Add("unplugged: device state " + std::to_string(deviceStatus) + " " + std::to_string(device));
    Logged(main, "sim connect");
    Logged(main, "sim swipe 4");
    Logged(main, "sim swipe 5");
    main.Add(std::string("two more swipes ") + (AwaitSwipes(3) ? "read" : "not read"));
    for (std::thread &worker : workers)
        worker.join();
    main.Add("clear " + std::to_string(TolvexClearBuffer()));
    Logged(main, "sim flush");
    main.Add("close " + std::to_string(TolvexCloseDevice()));
    Logged(main, "sim flush");
    for (const std::string &line : main.lines)
        Print("main: " + line);
    for (int number = 1; number <= 3; ++number)
        for (const std::string &line : workerLogs[number - 1].lines)
            Print("worker " + std::to_string(number) + ": " + line);
    const std::lock_guard<std::mutex> guard(g_notified.mutex);
    for (const std::string &line : g_notified.log.lines)
        Print("library's thread: " + line);
}

// A long bursty run: the library's thread swipes 10,000 times in a storm (some of them holding its
// lock), each swipe read in the notification, while the main thread polls the card-data state.
// What both saw is printed as counts and a digest of every answer in order.
struct Digest
{
    uint64_t value = 1469598103934665603ull;
    size_t count = 0;
    void Add(const std::string &text)
    {
        for (const char c : text)
            value = (value ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        ++count;
    }
    std::string Shown() const { return std::to_string(count) + " answers, digest " + std::to_string(value); }
};
Digest g_stormReads;

void TOLVEX_CALL ReadStormSwipe(CardDataState state)
{
    TolvexCardData record{};
    const TolvexStatus status = state == TOLVEX_CARD_DATA_READY ? TolvexGetCardData(&record) : -1;
    g_stormReads.Add(std::to_string(state) + " " + std::to_string(status) + " " +
                     std::string(TolvexFieldText(record.DUKPTKSN)));
}

void Storm()
{
    Print("register card-data " + std::to_string(TolvexCardDataStateChangedNotify(ReadStormSwipe)));
    Print("open " + std::to_string(TolvexOpenDevice("")));
    Send("sim notify thread");
    Send("sim storm 0 10000");
    Digest polls;
    for (int poll = 0; poll < 2000; ++poll) {
        CardDataState state = -1;
        const TolvexStatus status = TolvexGetCardDataState(&state);
        polls.Add(std::to_string(status) + " " + std::to_string(state));
    }
    Send("sim flush");
    Print("close " + std::to_string(TolvexCloseDevice()));
    Send("sim flush");
    Print("polls: " + polls.Shown());
    Print("swipes read in the notification: " + g_stormReads.Shown());
}

// Every function once, for a proxy that has no reader library behind it.
void EveryFunction()
{
    // 7 is a mark: both state calls get this variable, and the last line printed shows whether it
    // was overwritten.
    DeviceState state = 7;
    TolvexCardData record{};
    char text[TOLVEX_CARD_TEXT_SIZE] = {};
    char reply[16] = {};
    int32_t productId = 0;
    // A braced list is evaluated left to right, so the calls run, and their statuses print, in the
    // order written.
    const TolvexStatus statuses[] = {TolvexOpenDevice(""),
                                     TolvexCloseDevice(),
                                     TolvexClearBuffer(),
                                     TolvexGetDeviceState(&state),
                                     TolvexGetCardDataState(&state),
                                     TolvexGetCardData(&record),
                                     TolvexGetCardDataStr(text, "|"),
                                     TolvexSendCommand("version", 7, reply, sizeof reply),
                                     TolvexGetPID(&productId),
                                     TolvexCardDataStateChangedNotify(OnCardData),
                                     TolvexDeviceStateChangedNotify(OnDevice)};
    std::string line = "statuses";
    for (const TolvexStatus status : statuses)
        line += " " + std::to_string(status);
    // The replay test matches this line and the next as one piece, so nothing may be printed
    // between them.
    Print(line);
    Print("state untouched " + std::to_string(state));
}

// Swipes, each read as a record and as text, `count` times.
void Swipes(int count)
{
    Print("open " + std::to_string(TolvexOpenDevice("")));
    int read = 0;
    for (int i = 0; i < count; ++i) {
        char reply[260] = {};
        TolvexSendCommand("sim swipe 1", 11, reply, sizeof reply);
        TolvexCardData record{};
        char text[TOLVEX_CARD_TEXT_SIZE] = {};
        read += TolvexGetCardData(&record) == 0 && TolvexGetCardDataStr(text, "|") == 0 ? 1 : 0;
    }
    Print("swipes read " + std::to_string(read));
}

// A program that ends without closing the reader: the swipes read in notifications on the
// library's thread, and main returns.
void NoClose()
{
    TolvexDeviceStateChangedNotify(NoteDevice);
    TolvexCardDataStateChangedNotify(ReadSwipeWhenNotified);
    Print("open " + std::to_string(TolvexOpenDevice("")));
    Send("sim notify thread");
    for (int swipe = 1; swipe <= 3; ++swipe) {
        Send(("sim swipe " + std::to_string(swipe)).c_str());
        std::unique_lock<std::mutex> lock(g_swipes.mutex);
        g_swipes.changed.wait(lock, [&] { return ReadySwipes() >= static_cast<size_t>(swipe); });
    }
    int32_t productId = 0;
    Print("pid " + std::to_string(TolvexGetPID(&productId)));
    // A burst just before the end, still on its way to the file as the process ends.
    for (int i = 0; i < 2000; ++i) {
        DeviceState state = 0;
        TolvexGetDeviceState(&state);
    }
    Print("returning without closing");
}

// A program that ends at once, before the proxy's writer has written anything.
void OpenOnly()
{
    Print("open " + std::to_string(TolvexOpenDevice("")));
    int32_t productId = 0;
    Print("pid " + std::to_string(TolvexGetPID(&productId)));
    Print("returning without closing");
}

// A program that ends while another of its threads is inside a call that never returns.
struct EnteredForever
{
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
};
// Never destroyed: the process ends with a thread still waiting on it.
EnteredForever &g_forever = *new EnteredForever;

void TOLVEX_CALL NeverReturns(CardDataState state)
{
    if (state != TOLVEX_CARD_DATA_READY)
        return;
    std::unique_lock<std::mutex> lock(g_forever.mutex);
    g_forever.entered = true;
    g_forever.changed.notify_all();
    g_forever.changed.wait(lock, [] { return false; });
}

void ExitInsideACall()
{
    TolvexCardDataStateChangedNotify(NeverReturns);
    Print("open " + std::to_string(TolvexOpenDevice("")));
    std::thread([] { Send("sim swipe 1"); }).detach();
    std::unique_lock<std::mutex> lock(g_forever.mutex);
    g_forever.changed.wait(lock, [] { return g_forever.entered; });
    Print("returning without closing, another thread inside a call");
}

// Whether the session file the proxy writes holds `text` yet.
bool SessionHolds(const std::string &text)
{
    const char *path = std::getenv("TOLVEX_RECORD_FILE");
    std::ifstream file(path ? path : "", std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str().find(text) != std::string::npos;
}

std::string g_crash;

// Called inside the swipe command, on its thread: the call under way for the proxy.
void TOLVEX_CALL HangOrCrashInsideTheCall(CardDataState state)
{
    if (state != TOLVEX_CARD_DATA_READY)
        return;
    if (g_crash.empty()) {
        // Held until the proxy has written the call as begun, however long that takes.
        while (!SessionHolds("\"began\":\"TolvexSendCommand\""))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Print("the call under way is in the file");
        return;
    }
    Print("crashing with " + g_crash);
    if (g_crash == "segv") {
        volatile int *nowhere = nullptr;
        *nowhere = 1;
    } else if (g_crash == "abort") {
        std::abort();
    } else if (g_crash == "fpe") {
        std::raise(SIGFPE);
    } else if (g_crash == "ill") {
        std::raise(SIGILL);
#ifdef SIGBUS
    } else if (g_crash == "bus") {
        std::raise(SIGBUS);
#endif
    }
    Print("still running");
}

// A call that hangs (until the proxy has said so in the file), or crashes, inside the library.
void HangOrCrash(const std::string &crash)
{
    g_crash = crash;
    TolvexCardDataStateChangedNotify(HangOrCrashInsideTheCall);
    Print("open " + std::to_string(TolvexOpenDevice("")));
    Send("sim swipe 1");
    Print("close " + std::to_string(TolvexCloseDevice()));
}

} // namespace

int main(int argc, char **argv)
{
    g_mainThread = std::this_thread::get_id();
    const std::string scenario = argc > 1 ? argv[1] : "";
    const std::string argument = argc > 2 ? argv[2] : "";
    if (scenario == "session")
        Session();
    else if (scenario == "clear-swipe")
        ClearSwipe();
    else if (scenario == "threads")
        Threads();
    else if (scenario == "till-events")
        Till(true);
    else if (scenario == "till-polling")
        Till(false);
    else if (scenario == "storm")
        Storm();
    else if (scenario == "till-threads")
        TillThreads();
    else if (scenario == "every-function")
        EveryFunction();
    else if (scenario == "swipes")
        Swipes(std::atoi(argument.c_str()));
    else if (scenario == "no-close" || scenario == "open-only" || scenario == "exit-inside-call") {
        if (scenario == "no-close")
            NoClose();
        else if (scenario == "open-only")
            OpenOnly();
        else
            ExitInsideACall();
#ifdef _WIN32
        // Ended by the system alone, the C runtime's exit functions not run first: the other
        // threads are stopped wherever they are, the writer's among them, before the proxy hears.
        if (argument == "exit-process")
            ExitProcess(0);
#endif
    } else if (scenario == "hang")
        HangOrCrash("");
    else if (scenario == "crash")
        HangOrCrash(argument);
#ifndef _WIN32
    else if (scenario == "file-size-limit") {
        // A disk that fills up: writes past `argument` bytes fail (EFBIG) instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(std::atol(argument.c_str())),
                           static_cast<rlim_t>(std::atol(argument.c_str()))};
        setrlimit(RLIMIT_FSIZE, &limit);
        Swipes(200);
    }
#endif
    else {
        std::fprintf(stderr,
                     "usage: %s "
                     "session|clear-swipe|threads|till-events|till-polling|till-threads|storm|every-function|"
                     "swipes N|no-close|open-only|exit-inside-call [exit-process]|hang|crash "
                     "segv|abort|fpe|ill|bus|file-size-limit BYTES\n",
                     argv[0]);
        return 2;
    }
    return 0;
}

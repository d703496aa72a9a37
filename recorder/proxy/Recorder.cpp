#include "Recorder.h"

#include "CrashHandlers.h"
#include "Report.h"
#include "Sha256.h"
#include "TolvexVersion.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tolvexrec {
namespace {

std::atomic<Recorder *> g_recorder{nullptr};
// The process's end has stopped the other threads (Windows): the writer may have been stopped
// holding its lock, so nothing may wait for it any more.
std::atomic<bool> g_threadsStopped{false};
std::mutex g_creation;

// The shortest HMAC key the proxy takes.
constexpr size_t kShortestKey = 16;

std::string Variable(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string StartedUtc()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc = {};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string HostName()
{
#ifdef _WIN32
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : "";
#else
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 ? name : "";
#endif
}

int64_t ProcessId()
{
#ifdef _WIN32
    return static_cast<int64_t>(GetCurrentProcessId());
#else
    return static_cast<int64_t>(getpid());
#endif
}

// Read in one piece: a reader library can be megabytes, and is hashed once.
bool ReadFile(const std::string &path, std::string &bytes)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
    if (size < 0)
        return false;
    bytes.resize(static_cast<size_t>(size));
    file.seekg(0);
    return static_cast<bool>(file.read(bytes.data(), size));
}

// "64M" and the like: 1024 to a K.
bool ParseSize(const std::string &text, uint64_t &bytes)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    size_t used = 0;
    unsigned long long number = 0;
    try {
        number = std::stoull(text, &used);
    } catch (const std::exception &) {
        return false;
    }
    const std::string suffix = text.substr(used);
    unsigned shift = 0;
    if (suffix == "K" || suffix == "k")
        shift = 10;
    else if (suffix == "M" || suffix == "m")
        shift = 20;
    else if (suffix == "G" || suffix == "g")
        shift = 30;
    else if (!suffix.empty())
        return false;
    if (number == 0 || number > (UINT64_MAX >> shift))
        return false;
    bytes = static_cast<uint64_t>(number) << shift;
    return true;
}

// How commands and replies are kept, from TOLVEX_RECORD_COMMANDS and TOLVEX_RECORD_KEY_FILE.
void ChooseKeeping(Keeping &keeping)
{
    const std::string keyFile = Variable("TOLVEX_RECORD_KEY_FILE");
    if (!keyFile.empty()) {
        std::string key;
        if (!ReadFile(keyFile, key)) {
            Report("cannot read TOLVEX_RECORD_KEY_FILE \"" + keyFile +
                   "\": commands and replies are recorded as their length");
        } else {
            if (!key.empty() && key.back() == '\n')
                key.pop_back();
            if (!key.empty() && key.back() == '\r')
                key.pop_back();
            if (key.size() < kShortestKey)
                Report("the key in TOLVEX_RECORD_KEY_FILE \"" + keyFile + "\" is shorter than " +
                       std::to_string(kShortestKey) +
                       " bytes: commands and replies are recorded as their length");
            else
                keeping.key = std::move(key);
        }
    }
    const TextKeeping protectedForm = keeping.key.empty() ? TextKeeping::Length : TextKeeping::Keyed;
    keeping.commands = keeping.replies = protectedForm;
    const std::string commands = Variable("TOLVEX_RECORD_COMMANDS");
    if (commands.empty() || commands == "length") {
        keeping.commands = keeping.replies = TextKeeping::Length;
        if (commands.empty())
            keeping.commands = keeping.replies = protectedForm;
    } else if (commands == "keyed") {
        if (keeping.key.empty())
            Report("TOLVEX_RECORD_COMMANDS=keyed needs a key in TOLVEX_RECORD_KEY_FILE: commands and replies "
                   "are "
                   "recorded as their length");
    } else if (commands == "replies") {
        keeping.replies = TextKeeping::Text;
    } else if (commands == "text") {
        keeping.commands = keeping.replies = TextKeeping::Text;
    } else {
        Report("TOLVEX_RECORD_COMMANDS=\"" + commands +
               "\" is not usable: length, keyed, replies or text; commands and replies are recorded as " +
               (keeping.key.empty() ? "their length" : "their length and keyed hash"));
    }
}

// At exit (and at the proxy's unloading) the session's last events and its end record go to the
// file and its writer ends.
int FinishRecording()
{
    Recorder *recorder = g_recorder.load();
    if (recorder && !g_threadsStopped)
        recorder->Finish();
    return 0;
}

#ifdef _WIN32
// On Windows the system stops the writer's thread at exit without warning, wherever it was (in
// the heap's lock, say), and the loader's lock forbids joining it at the proxy's detach. A
// program's C runtime runs its exit functions before that, with every thread still running:
// where that runtime is the system's msvcrt.dll (as for every MinGW-built program), the session
// is finished there, as on Linux, the proxy pinned so that the function stays. A program on
// another runtime ends through the proxy's detach alone (Recorder::FinishAtExit).
void FinishAtTheProgramsExit()
{
    using ExitFunction = int(__cdecl *)();
    using OnExit = ExitFunction(__cdecl *)(ExitFunction);
    const HMODULE runtime = GetModuleHandleW(L"msvcrt.dll");
    const auto onExit =
        runtime ? reinterpret_cast<OnExit>(reinterpret_cast<void (*)()>(GetProcAddress(runtime, "_onexit")))
                : nullptr;
    HMODULE proxy = nullptr;
    if (onExit && GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                     reinterpret_cast<LPCWSTR>(&FinishRecording), &proxy))
        onExit(FinishRecording);
}
#else
struct FinishAtUnload
{
    ~FinishAtUnload() { FinishRecording(); }
} g_finishAtUnload;
#endif

} // namespace

Recorder *Recorder::Existing() noexcept
{
    return g_recorder.load();
}

Recorder *Recorder::Instance() noexcept
{
    if (Recorder *existing = g_recorder.load())
        return existing;
    try {
        const std::lock_guard<std::mutex> guard(g_creation);
        if (Recorder *existing = g_recorder.load())
            return existing;
        Recorder *created = new Recorder();
        g_recorder = created;
#ifdef _WIN32
        FinishAtTheProgramsExit();
#else
        std::atexit([] { FinishRecording(); });
#endif
        InstallCrashHandlers();
        return created;
    } catch (...) {
        return nullptr;
    }
}

Recorder::Recorder() : start_(std::chrono::steady_clock::now())
{
    const std::string targetPath = Variable("TOLVEX_RECORD_TARGET");
    const std::string filePath = Variable("TOLVEX_RECORD_FILE");
    SessionHeader header;
    header.started = StartedUtc();
    header.host = HostName();
    header.process = ProcessId();
    header.proxyVersion = TOLVEX_RECORD_PROXY_VERSION_TEXT;
    header.target = targetPath;

    Keeping keeping;
    ChooseKeeping(keeping);
    header.commands = keeping.commands;
    header.replies = keeping.replies;
    const std::string names = Variable("TOLVEX_RECORD_NAMES");
    keeping.scrub.keepNames = names == "keep";
    if (!names.empty() && names != "keep" && names != "mask")
        Report("TOLVEX_RECORD_NAMES=\"" + names + "\" is not usable: keep or mask; names are masked");
    header.namesKept = keeping.scrub.keepNames;

    uint64_t maxBytes = 0;
    const std::string cap = Variable("TOLVEX_RECORD_MAX_BYTES");
    if (!cap.empty() && !ParseSize(cap, maxBytes))
        Report("TOLVEX_RECORD_MAX_BYTES=\"" + cap +
               "\" is not usable: a number of bytes, or of K, M or G; the file "
               "has no cap");

    std::string problem;
    std::string loadedFile;
    hasTarget_ = LoadTargetLibrary(targetPath, target_, loadedFile, problem);
    if (hasTarget_ && target_.TolvexOpenDevice == &TolvexOpenDevice) {
        hasTarget_ = false;
        problem = "TOLVEX_RECORD_TARGET names the recording proxy itself, not the reader library";
    }
    std::string library;
    if (hasTarget_ && ReadFile(loadedFile, library))
        header.targetSha256 = Sha256Hex(library);
    if (!hasTarget_)
        Report(problem + "; every reader function returns " + std::to_string(kNoReaderLibraryStatus));

    if (filePath.empty()) {
        Report("TOLVEX_RECORD_FILE is not set: nothing is recorded");
        return;
    }
    std::string note;
    std::string fileProblem;
    std::unique_ptr<SessionFile> file = SessionFile::Open(filePath, note, fileProblem);
    if (!file) {
        Report(fileProblem + "; nothing is recorded");
        return;
    }
    if (!note.empty())
        Report(note);
    writer_ = std::make_unique<SessionWriter>(std::move(file), header, std::move(keeping), maxBytes,
                                              underWay_, start_);
    if (!hasTarget_)
        Add(ProblemEvent{0, problem});
}

int64_t Recorder::Micros() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_)
        .count();
}

int64_t Recorder::ThreadNumber()
{
    // Shared by all threads; each takes its number once, on first use.
    static std::atomic<int64_t> next{1};
    thread_local const int64_t number = next.fetch_add(1);
    return number;
}

void Recorder::Add(EventAsSeen event)
{
    if (writer_)
        writer_->Add(std::move(event));
}

void Recorder::Flush()
{
    if (writer_)
        writer_->Flush();
}

void Recorder::FinishAtExit()
{
    // A runtime that runs its exit functions only as it detaches, after the proxy's own detach,
    // finds the session finished here.
    g_threadsStopped = true;
    Recorder *recorder = g_recorder.load();
    if (recorder && recorder->writer_)
        recorder->writer_->FinishAtExit();
}

void Recorder::Finish()
{
    if (writer_)
        writer_->Finish();
}

void Recorder::WriteAtCrash(const char *what) noexcept
{
    if (writer_)
        writer_->WriteAtCrash(what);
}

} // namespace tolvexrec

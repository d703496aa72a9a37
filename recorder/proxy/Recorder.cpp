#include "Recorder.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tolvexrec {
namespace {

std::atomic<Recorder *> g_recorder{nullptr};
std::mutex g_creation;

std::string Variable(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

void Report(const std::string &text)
{
    std::fprintf(stderr, "TolvexRecord: %s\n", text.c_str());
}

#ifndef _WIN32
// At exit the session's last events go to the file and its writer ends. On Windows the system
// stops the writer's thread at exit without warning and the loader's lock forbids joining it at
// unload: there the device's close and the writer's short interval keep the file up to date.
void FinishRecording()
{
    if (Recorder *recorder = g_recorder.load())
        recorder->Finish();
}
#endif

} // namespace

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
#ifndef _WIN32
        std::atexit(FinishRecording);
#endif
        return created;
    } catch (...) {
        return nullptr;
    }
}

Recorder::Recorder() : start_(std::chrono::steady_clock::now())
{
    const std::string targetPath = Variable("TOLVEX_RECORD_TARGET");
    const std::string filePath = Variable("TOLVEX_RECORD_FILE");
    const std::string commands = Variable("TOLVEX_RECORD_COMMANDS");
    SessionHeader header;
    header.target = targetPath;
    if (commands == "text" || commands == "replies")
        header.replies = TextKeeping::Text;
    if (commands == "text")
        header.commands = TextKeeping::Text;
    if (!commands.empty() && commands != "text" && commands != "replies" && commands != "length")
        Report("TOLVEX_RECORD_COMMANDS=\"" + commands +
               "\" is not usable: length, replies or text; commands are recorded as their length");

    std::string problem;
    hasTarget_ = LoadTargetLibrary(targetPath, target_, problem);
    if (hasTarget_ && target_.openDevice == &TolvexOpenDevice) {
        hasTarget_ = false;
        problem = "TOLVEX_RECORD_TARGET names the recording proxy itself, not the reader library";
    }
    if (!hasTarget_)
        Report(problem + "; every reader function returns " + std::to_string(kNoReaderLibraryStatus));

    if (filePath.empty()) {
        Report("TOLVEX_RECORD_FILE is not set: nothing is recorded");
        return;
    }
    std::string fileProblem;
    writer_ = std::make_unique<SessionWriter>(filePath, header, fileProblem);
    if (!fileProblem.empty())
        Report(fileProblem + "; nothing is recorded");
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
    Recorder *recorder = g_recorder.load();
    if (recorder && recorder->writer_)
        recorder->writer_->WriteRestAtExit();
}

void Recorder::Finish()
{
    if (writer_)
        writer_->Stop();
}

} // namespace tolvexrec

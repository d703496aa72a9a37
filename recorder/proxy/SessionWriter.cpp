#include "SessionWriter.h"

#include <algorithm>
#include <climits>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace tolvexrec {
namespace {

// The writer wakes this often by itself, so that a program's call need not wake it, and a crash
// handler, which may not wake it, is answered within this time.
constexpr std::chrono::milliseconds kWriteInterval{10};
// A call under way this long is written as begun, before it returns.
constexpr int64_t kHangMicros = 1000000;
// How long a crash handler waits for the writer.
constexpr int kCrashWaitMillis = 3000;

void SleepMillis(int millis)
{
#ifdef _WIN32
    Sleep(static_cast<DWORD>(millis));
#else
    const timespec pause{0, static_cast<long>(millis) * 1000000L};
    nanosleep(&pause, nullptr);
#endif
}

} // namespace

SessionWriter::SessionWriter(std::unique_ptr<SessionFile> file, const SessionHeader &header, Keeping keeping,
                             uint64_t maxBytes, CallsUnderWay &underWay,
                             std::chrono::steady_clock::time_point start)
    : underWay_(underWay), start_(start),
      lines_(std::move(file), header, std::move(keeping), maxBytes, underWay), queue_(lines_)
{
    thread_ = std::thread([this] { Run(); });
}

SessionWriter::~SessionWriter()
{
    Finish();
}

int64_t SessionWriter::Now() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_)
        .count();
}

bool SessionWriter::OnWriterThread() const
{
    return std::this_thread::get_id() == thread_.get_id();
}

void SessionWriter::Add(EventAsSeen event)
{
    queue_.Add(std::move(event));
}

void SessionWriter::Flush()
{
    queue_.WaitUntilWritten();
}

void SessionWriter::Finish()
{
    if (queue_.Stop() && thread_.joinable())
        thread_.join();
}

void SessionWriter::Run()
{
    for (;;) {
        EventQueue::Turn turn = queue_.AwaitTurn(kWriteInterval);
        if (turn.CrashWritten()) {
            if (turn.Last())
                return;
            continue;
        }
        // Calls hung for a second (every call under way at the end) go into the batch as began
        // lines, marked reported only once they are there: the process's end finds each either in
        // a buffer or still unreported.
        for (const BeganEvent &call :
             underWay_.Unreported(turn.Crashed() || turn.Last() ? INT64_MAX : Now() - kHangMicros)) {
            if (!turn.AddBegan(call))
                break;
            underWay_.MarkReported(call.seq);
        }
        const std::vector<EventAsSeen> &batch = queue_.TakeBatch(turn);
        lines_.WriteBatch(batch);
        if (turn.Crashed())
            lines_.WriteProblem(ProblemEvent{Now(), crashWhat_});
        else if (turn.Last())
            WriteEnd();
        // Done with: emptied while the process's end would pass it by, then committed as such.
        queue_.PassBatch(turn);
        lines_.Commit(0);
        queue_.ReleaseBatch(turn);
        if (turn.Last())
            return;
    }
}

void SessionWriter::WriteEnd()
{
    lines_.WriteEnd(Now(), queue_.DroppedUnqueued());
}

void SessionWriter::WriteAtCrash(const char *what) noexcept
{
    if (OnWriterThread() || !thread_.joinable() || !queue_.ClaimCrash())
        return;
    size_t length = 0;
    while (what[length] != '\0' && length + 1 < sizeof crashWhat_) {
        crashWhat_[length] = what[length];
        ++length;
    }
    crashWhat_[length] = '\0';
    queue_.AskForCrashTurn();
    for (int waited = 0; waited < kCrashWaitMillis && !queue_.CrashWritten(); ++waited)
        SleepMillis(1);
}

void SessionWriter::FinishAtExit()
{
    // Every other thread is stopped, wherever it was: a lock it held stays held, so none is taken.
    if (lines_.Ended() || queue_.CrashClaimed())
        return;
    queue_.StopWithoutLock();
    const size_t batchWritten = lines_.RestoreCommitted();
    std::vector<EventAsSeen> rest = queue_.LeftAtExit(batchWritten);
    // The calls the stopped threads were in, but for those the writer put into a buffer already.
    for (const BeganEvent &call : underWay_.Unreported(INT64_MAX)) {
        const bool buffered = std::any_of(rest.begin(), rest.end(), [&](const EventAsSeen &event) {
            const auto *began = std::get_if<BeganEvent>(&event);
            return began && began->seq == call.seq;
        });
        if (!buffered)
            rest.push_back(call);
    }
    lines_.WriteBatch(rest);
    WriteEnd();
}

} // namespace tolvexrec

// Writes a session file on a thread of its own, so that a program's call into the reader library
// costs it no more than handing the event over. Card data is scrubbed, and commands and replies
// reduced as the recording keeps them, on that thread too, before anything reaches the file.
// Whatever happens to the program, the file ends with whole lines: its end record at the
// session's end, and the calls still under way as `began` lines at a hang, a crash or the end.
#pragma once

#include "CallsUnderWay.h"
#include "Scrub.h"
#include "Session.h"
#include "SessionFile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace tolvexrec {

// A call as the proxy saw it: the clear values it handed on, not yet fit for a file.
struct CallAsSeen
{
    CallEvent call;
    bool forwarded = false;                 // the reader library was called
    std::unique_ptr<TolvexCardData> record; // TolvexGetCardData's output
    std::string cardText;                   // TolvexGetCardDataStr's output
    std::string commandText;                // TolvexSendCommand's command...
    std::string replyText;                  // ...and its reply
};

// A began line is the writer's own: a call found under way for a second, or as the session ends.
using EventAsSeen = std::variant<CallAsSeen, NotificationEvent, ProblemEvent, BeganEvent>;

// What the file keeps of what is secret.
struct Keeping
{
    TextKeeping commands = TextKeeping::Length;
    TextKeeping replies = TextKeeping::Length;
    std::string key; // the HMAC key; empty without one
    ScrubOptions scrub;
};

// The event as the file holds it.
SessionEvent ForFile(const EventAsSeen &event, const Keeping &keeping);

class SessionWriter
{
public:
    // Writes the header at once. `maxBytes` caps the file (0: no cap); `underWay` is the proxy's
    // table of calls under way, `start` the session's time 0.
    SessionWriter(std::unique_ptr<SessionFile> file, const SessionHeader &header, Keeping keeping,
                  uint64_t maxBytes, CallsUnderWay &underWay, std::chrono::steady_clock::time_point start);
    ~SessionWriter();
    SessionWriter(const SessionWriter &) = delete;
    SessionWriter &operator=(const SessionWriter &) = delete;

    // Called on the program's threads; waits only while the queue holds its most.
    void Add(EventAsSeen event);
    // Waits until everything added so far is in the file.
    void Flush();
    // Writes what is left, the calls still under way and the end record, and ends the thread.
    void Finish();
    // As a Windows process ends, when the system has already stopped every other thread, the
    // writer's among them, wherever each was (holding the queue's lock, in the middle of a write):
    // does Finish's work from the calling thread, without any lock, from the last state the writer
    // committed.
    void FinishAtExit();
    // From a crash handler on another thread than the writer's: waits, a few seconds at most,
    // until the file holds every event so far and the calls under way. `what` names the crash.
    void WriteAtCrash(const char *what) noexcept;
    bool OnWriterThread() const;

private:
    // Lines formatted and not yet written, with what they count.
    struct Lines
    {
        std::string text;
        int64_t calls = 0, notifications = 0, problems = 0, began = 0;
        int64_t events = 0; // events of the batch done with (written or dropped)
        int64_t maxSeq = 0;
    };

    // What the file holds for sure, committed by the writer after each write in one store (the
    // index of the record in use), so that however the writer is stopped the process's end finds
    // a whole record: the lines up to `fileSize` are whole, the batch's events before
    // `batchWritten` are in them.
    struct Committed
    {
        uint64_t fileSize = 0;
        LineSealer sealer;
        int64_t calls = 0, notifications = 0, problems = 0, began = 0, dropped = 0;
        int64_t maxSeq = 0;
        size_t batchWritten = 0;
    };

    // The state word: which buffer the program's threads fill, and whether the other holds a batch
    // the writer is writing. Both change in one store.
    static constexpr unsigned kFillingMask = 1;
    static constexpr unsigned kBatchLive = 2;

    void Run();
    // The batch's events from `from` on.
    void WriteBatch(const std::vector<EventAsSeen> &batch, size_t from);
    // Appends one event's line to `lines`; false (nothing appended) where the cap would be passed.
    bool AddLine(Lines &lines, const SessionEvent &event, size_t reserve);
    bool WriteLines(Lines &lines);
    // Writing stopped (the cap, a write error) before the batch's event `from`: the lines that keep
    // the file's seq numbers whole (began lines for the calls, the notifications, numbered below the
    // last one written), then nothing more; the others are counted as dropped.
    void WriteClosingLines(const std::vector<EventAsSeen> &batch, size_t from);
    void Commit(size_t batchWritten);
    std::vector<EventAsSeen> &Filling();
    void WriteEnd();
    int64_t Now() const;

    std::unique_ptr<SessionFile> file_;
    Keeping keeping_;
    uint64_t maxBytes_ = 0;
    CallsUnderWay &underWay_;
    std::chrono::steady_clock::time_point start_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    // Reserved for the longest queue at the start, so that adding an event never moves the others:
    // a thread stopped while it adds leaves the buffer whole.
    std::vector<EventAsSeen> buffers_[2];
    std::atomic<unsigned> state_{0};
    size_t queuedBytes_ = 0;
    uint64_t added_ = 0;
    uint64_t done_ = 0;
    std::atomic<int64_t> droppedUnqueued_{0}; // added once nothing more is written
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> writingStopped_{false}; // the cap was reached or a write failed
    std::atomic<int> crash_{0};               // 1: asked for, 2: written
    char crashWhat_[128] = {};
    std::thread thread_;

    // The writer's own state, outside the lock.
    LineSealer sealer_;
    LineSealer sealerWritten_; // the chain as the file has it
    Committed committed_[2];
    std::atomic<int> current_{0}; // the record in use
    size_t batchNext_ = 0;        // the batch's first event not yet in the lines made or the file
    size_t batchWritten_ = 0;     // the batch's first event not yet in the file
    int64_t calls_ = 0, notifications_ = 0, problems_ = 0, began_ = 0, dropped_ = 0;
    int64_t maxSeq_ = 0;
    std::optional<std::string> writeError_;
    bool capReached_ = false;
};

} // namespace tolvexrec

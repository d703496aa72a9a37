// The session file's lines: each event formatted and sealed into the file's sum chain, written
// in pieces, counted for the end record, held under TOLVEX_RECORD_MAX_BYTES, and stopped, loudly
// and once, at the cap or a write error, with the lines that keep the file's seq numbers whole.
// Used on the writer's thread alone, and at a Windows process's end, once that thread is stopped,
// from the last state it committed.
#pragma once

#include "CallsUnderWay.h"
#include "EventAsSeen.h"
#include "Session.h"
#include "SessionFile.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvexrec {

class LineWriter
{
public:
    // Writes the header at once. `maxBytes` caps the file (0: no cap); `underWay` is the proxy's
    // table of calls under way.
    LineWriter(std::unique_ptr<SessionFile> file, const SessionHeader &header, Keeping keeping,
               uint64_t maxBytes, CallsUnderWay &underWay);
    LineWriter(const LineWriter &) = delete;
    LineWriter &operator=(const LineWriter &) = delete;

    // The batch's events, in order.
    void WriteBatch(const std::vector<EventAsSeen> &batch);
    // One line of the writer's own (a crash's problem).
    void WriteProblem(const ProblemEvent &problem);
    // The end record; `droppedUnqueued` counts the events never queued.
    void WriteEnd(int64_t atMicros, int64_t droppedUnqueued);
    // What the file holds for sure, in one store: `batchWritten`, the batch's events in it (0
    // between batches).
    void Commit(size_t batchWritten);
    // The cap was reached or a write failed: the file takes nothing more.
    bool Stopped() const { return writingStopped_; }
    // The end record is written.
    bool Ended() const { return finished_; }

    // As a Windows process ends, when the writer's thread was stopped wherever it was: the state
    // the writer last committed made again, without any lock, the file cut back to it. The
    // batch's events in the file by that state.
    size_t RestoreCommitted();

private:
    // Lines formatted and not yet written, with what they count.
    struct Lines
    {
        std::string text;
        int64_t calls = 0, notifications = 0, problems = 0, began = 0;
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

    // Appends one event's line to `lines`; false (nothing appended) where the cap would be passed.
    bool AddLine(Lines &lines, const SessionEvent &event, size_t reserve);
    bool WriteLines(Lines &lines);
    // Writing stopped (the cap, a write error) before the batch's event `from`: the lines that keep
    // the file's seq numbers whole (began lines for the calls, the notifications, numbered below the
    // last one written), then nothing more; the others are counted as dropped.
    void WriteClosingLines(const std::vector<EventAsSeen> &batch, size_t from);

    std::unique_ptr<SessionFile> file_;
    Keeping keeping_;
    uint64_t maxBytes_ = 0;
    CallsUnderWay &underWay_;

    std::atomic<bool> finished_{false};
    std::atomic<bool> writingStopped_{false}; // the cap was reached or a write failed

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

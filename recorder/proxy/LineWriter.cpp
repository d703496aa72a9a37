#include "LineWriter.h"

#include "Report.h"

#include <algorithm>
#include <climits>
#include <new>

namespace tolvexrec {
namespace {

// Text is handed to the file in pieces of about this size.
constexpr size_t kWritePiece = 1u << 20;
// Room kept below the size cap for the lines that close the session.
constexpr size_t kClosingReserve = 16u << 10;

std::optional<int64_t> SeqOf(const EventAsSeen &event)
{
    if (const auto *call = std::get_if<CallAsSeen>(&event))
        return call->call.seq;
    if (const auto *notification = std::get_if<NotificationEvent>(&event))
        return notification->seq;
    if (const auto *began = std::get_if<BeganEvent>(&event))
        return began->seq;
    return std::nullopt;
}

} // namespace

LineWriter::LineWriter(std::unique_ptr<SessionFile> file, const SessionHeader &header, Keeping keeping,
                       uint64_t maxBytes, CallsUnderWay &underWay)
    : file_(std::move(file)), keeping_(std::move(keeping)), maxBytes_(maxBytes), underWay_(underWay)
{
    std::string line = sealer_.Seal(FormatHeader(header)) + "\n";
    sealerWritten_ = sealer_;
    std::string error;
    if (!file_->Append(line, error)) {
        writeError_ = error;
        writingStopped_ = true;
        Report("cannot write the session file \"" + file_->Path() + "\": " + error +
               "; the rest of the session is not recorded");
    }
    Commit(0);
}

void LineWriter::Commit(size_t batchWritten)
{
    const int spare = 1 - current_.load();
    Committed &record = committed_[spare];
    record.fileSize = file_->Size();
    record.sealer = sealerWritten_;
    record.calls = calls_;
    record.notifications = notifications_;
    record.problems = problems_;
    record.began = began_;
    record.dropped = dropped_;
    record.maxSeq = maxSeq_;
    record.batchWritten = batchWritten;
    current_.store(spare);
}

bool LineWriter::AddLine(Lines &lines, const SessionEvent &event, size_t reserve)
{
    const LineSealer before = sealer_;
    std::string line = sealer_.Seal(FormatEvent(event));
    line += '\n';
    if (maxBytes_ != 0 && file_->Size() + lines.text.size() + line.size() + reserve > maxBytes_) {
        sealer_ = before;
        return false;
    }
    lines.text += line;
    std::visit(
        [&](const auto &e) {
            using Event = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<Event, CallEvent>) {
                ++lines.calls;
                lines.maxSeq = std::max(lines.maxSeq, e.seq);
            } else if constexpr (std::is_same_v<Event, NotificationEvent>) {
                ++lines.notifications;
                lines.maxSeq = std::max(lines.maxSeq, e.seq);
            } else if constexpr (std::is_same_v<Event, BeganEvent>) {
                ++lines.began;
                lines.maxSeq = std::max(lines.maxSeq, e.seq);
            } else if constexpr (std::is_same_v<Event, ProblemEvent>) {
                ++lines.problems;
            }
        },
        event);
    return true;
}

bool LineWriter::WriteLines(Lines &lines)
{
    if (lines.text.empty())
        return true;
    std::string error;
    const bool written = file_->Append(lines.text, error);
    if (!written) {
        sealer_ = sealerWritten_;
        if (!writeError_) {
            writeError_ = error;
            Report("cannot write the session file \"" + file_->Path() + "\": " + error +
                   "; the rest of the session is not recorded");
        }
        writingStopped_ = true;
        lines = Lines{};
        return false;
    }
    calls_ += lines.calls;
    notifications_ += lines.notifications;
    problems_ += lines.problems;
    began_ += lines.began;
    maxSeq_ = std::max(maxSeq_, lines.maxSeq);
    sealerWritten_ = sealer_;
    batchWritten_ = batchNext_;
    Commit(batchWritten_);
    lines = Lines{};
    return true;
}

void LineWriter::WriteBatch(const std::vector<EventAsSeen> &batch)
{
    Lines lines;
    const size_t reserve = maxBytes_ != 0 ? kClosingReserve : 0;
    batchWritten_ = 0;
    batchNext_ = 0;
    for (size_t i = 0; i < batch.size(); ++i) {
        if (writingStopped_) {
            dropped_ += SeqOf(batch[i]) && !std::holds_alternative<BeganEvent>(batch[i]) ? 1 : 0;
            continue;
        }
        std::optional<SessionEvent> event;
        try {
            event = ForFile(batch[i], keeping_);
        } catch (const std::exception &) {
            // Out of memory for one event: written as begun, so that its seq stays in the file.
            if (const auto *call = std::get_if<CallAsSeen>(&batch[i]))
                event = BeganEvent{call->call.seq, call->call.startMicros, call->call.thread,
                                   call->call.function};
        }
        if (event && !AddLine(lines, *event, reserve)) {
            if (WriteLines(lines)) {
                capReached_ = true;
                writingStopped_ = true;
                Report("the session file \"" + file_->Path() + "\" reached TOLVEX_RECORD_MAX_BYTES (" +
                       std::to_string(maxBytes_) +
                       " bytes): recording stopped; the end record counts the events dropped");
            }
            WriteClosingLines(batch, batchWritten_);
            return;
        }
        batchNext_ = i + 1;
        if (lines.text.size() >= kWritePiece && !WriteLines(lines)) {
            WriteClosingLines(batch, batchWritten_);
            return;
        }
    }
    if (!WriteLines(lines))
        WriteClosingLines(batch, batchWritten_);
}

void LineWriter::WriteClosingLines(const std::vector<EventAsSeen> &batch, size_t from)
{
    const int64_t lastSeq = maxSeq_;
    Lines closing;
    for (size_t i = from; i < batch.size(); ++i) {
        const EventAsSeen &event = batch[i];
        const std::optional<int64_t> seq = SeqOf(event);
        if (!seq)
            continue;
        const auto *call = std::get_if<CallAsSeen>(&event);
        const auto *began = std::get_if<BeganEvent>(&event);
        dropped_ += began ? 0 : 1;
        if (*seq >= lastSeq)
            continue;
        if (began)
            AddLine(closing, *began, 0);
        else if (call)
            AddLine(
                closing,
                BeganEvent{call->call.seq, call->call.startMicros, call->call.thread, call->call.function},
                0);
        else if (AddLine(closing, std::get<NotificationEvent>(event), 0))
            --dropped_;
    }
    for (const BeganEvent &call : underWay_.TakeUnreported(INT64_MAX))
        if (call.seq < lastSeq)
            AddLine(closing, call, 0);
    WriteLines(closing);
}

void LineWriter::WriteProblem(const ProblemEvent &problem)
{
    Lines lines;
    AddLine(lines, problem, 0);
    WriteLines(lines);
}

void LineWriter::WriteEnd(int64_t atMicros, int64_t droppedUnqueued)
{
    EndEvent end;
    end.atMicros = atMicros;
    end.calls = calls_;
    end.notifications = notifications_;
    end.problems = problems_;
    end.began = began_;
    end.writeError = writeError_;
    end.sizeCapReached = capReached_;
    end.dropped = dropped_ + droppedUnqueued;
    const LineSealer before = sealer_;
    const std::string line = sealer_.Seal(FormatEvent(end)) + "\n";
    std::string error;
    if (!file_->Append(line, error))
        sealer_ = before;
    finished_ = true;
}

size_t LineWriter::RestoreCommitted()
{
    const int current = current_.load();
    const Committed &record = committed_[current];
    // The writer's sealers, and the record it was committing, may have been left half made (a
    // string half assigned): fresh ones, the old ones left alone.
    new (&sealer_) LineSealer(record.sealer);
    new (&sealerWritten_) LineSealer(record.sealer);
    new (&committed_[1 - current]) Committed();
    calls_ = record.calls;
    notifications_ = record.notifications;
    problems_ = record.problems;
    began_ = record.began;
    dropped_ = record.dropped;
    maxSeq_ = record.maxSeq;
    // Lines after the last commit may be cut short, or whole: made again either way.
    file_->CutBackTo(record.fileSize);
    return record.batchWritten;
}

} // namespace tolvexrec

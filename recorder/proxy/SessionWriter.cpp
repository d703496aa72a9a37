#include "SessionWriter.h"

#include "Report.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#endif

namespace tolvexrec {
namespace {

// The writer wakes this often by itself, so that a program's call need not wake it, and a crash
// handler, which may not wake it, is answered within this time.
constexpr std::chrono::milliseconds kWriteInterval{10};
// A queue this long wakes the writer at once.
constexpr size_t kEagerQueueLength = 256;
// A program that calls faster than the file takes its events waits once the queue holds this
// many events or bytes, rather than have events lost or the queue grow: a card record alone is
// 5944 bytes.
constexpr size_t kLongestQueue = 16384;
constexpr size_t kMostQueuedBytes = 4u << 20;
// A buffer takes the longest queue, the began lines of every call under way and a few more.
constexpr size_t kBufferRoom = kLongestQueue + 512;
// Text is handed to the file in pieces of about this size.
constexpr size_t kWritePiece = 1u << 20;
// A call under way this long is written as begun, before it returns.
constexpr int64_t kHangMicros = 1000000;
// Room kept below the size cap for the lines that close the session.
constexpr size_t kClosingReserve = 16u << 10;
// How long a crash handler waits for the writer.
constexpr int kCrashWaitMillis = 3000;

size_t BytesOf(const EventAsSeen &event)
{
    size_t bytes = sizeof(EventAsSeen);
    if (const auto *call = std::get_if<CallAsSeen>(&event)) {
        bytes += call->record ? sizeof(TolvexCardData) : 0;
        bytes += call->cardText.capacity() + call->commandText.capacity() + call->replyText.capacity();
    } else if (const auto *problem = std::get_if<ProblemEvent>(&event)) {
        bytes += problem->message.capacity();
    }
    return bytes;
}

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

SessionEvent ForFile(const EventAsSeen &event, const Keeping &keeping)
{
    if (const auto *notification = std::get_if<NotificationEvent>(&event))
        return *notification;
    if (const auto *problem = std::get_if<ProblemEvent>(&event))
        return *problem;
    if (const auto *began = std::get_if<BeganEvent>(&event))
        return *began;
    const CallAsSeen &seen = std::get<CallAsSeen>(event);
    CallEvent call = seen.call;
    switch (Carries(call.function)) {
    case CallCarries::CardRecord:
        if (seen.record) {
            const ScrubbedRecord scrubbed = ScrubRecord(*seen.record, keeping.scrub);
            call.record = std::make_shared<const TolvexCardData>(scrubbed.record);
            call.clearDataMasked = scrubbed.masked;
        }
        break;
    case CallCarries::CardText:
        if (call.delimiter && call.status == 0 && !call.nullArgument) {
            ScrubbedText scrubbed = ScrubDelimitedText(seen.cardText, *call.delimiter, keeping.scrub);
            call.cardText = std::move(scrubbed.text);
            call.clearDataMasked = scrubbed.masked;
        }
        break;
    case CallCarries::CommandAndReply:
        if (!call.nullArgument) {
            call.command = DescribeText(seen.commandText, keeping.commands, keeping.key);
            if (call.status == 0)
                call.reply = DescribeText(seen.replyText, keeping.replies, keeping.key);
        }
        break;
    default:
        break;
    }
    return call;
}

SessionWriter::SessionWriter(std::unique_ptr<SessionFile> file, const SessionHeader &header, Keeping keeping,
                             uint64_t maxBytes, CallsUnderWay &underWay,
                             std::chrono::steady_clock::time_point start)
    : file_(std::move(file)), keeping_(std::move(keeping)), maxBytes_(maxBytes), underWay_(underWay),
      start_(start)
{
    for (std::vector<EventAsSeen> &buffer : buffers_)
        buffer.reserve(kBufferRoom);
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
    const size_t bytes = BytesOf(event);
    bool wakeNow = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto full = [&] {
            return Filling().size() >= kLongestQueue || queuedBytes_ >= kMostQueuedBytes;
        };
        if (full()) {
            wake_.notify_one();
            written_.wait(lock, [&] { return !full() || stopping_ || crash_ != 0; });
        }
        if (stopping_ || crash_ != 0 || writingStopped_) {
            ++droppedUnqueued_;
            return;
        }
        Filling().push_back(std::move(event));
        queuedBytes_ += bytes;
        ++added_;
        wakeNow = Filling().size() >= kEagerQueueLength || queuedBytes_ >= kMostQueuedBytes / 2;
    }
    if (wakeNow)
        wake_.notify_one();
}

void SessionWriter::Flush()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable() || stopping_)
        return;
    const uint64_t target = added_;
    wake_.notify_one();
    written_.wait(lock, [&] { return done_ >= target || stopping_ || crash_ != 0; });
}

void SessionWriter::Finish()
{
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
    }
    wake_.notify_one();
    written_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::vector<EventAsSeen> &SessionWriter::Filling()
{
    return buffers_[state_.load() & kFillingMask];
}

void SessionWriter::Commit(size_t batchWritten)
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

void SessionWriter::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, kWriteInterval, [&] {
            return stopping_ || crash_ == 1 || Filling().size() >= kEagerQueueLength ||
                   queuedBytes_ >= kMostQueuedBytes / 2;
        });
        if (crash_ == 2) {
            if (stopping_)
                return;
            continue;
        }
        const bool last = stopping_;
        const bool crashed = crash_ == 1;
        const unsigned filled = state_.load() & kFillingMask;
        std::vector<EventAsSeen> &batch = buffers_[filled];
        const size_t added = batch.size();
        // Calls hung for a second (every call under way at the end) go into the batch as began
        // lines, marked reported only once they are there: the process's end finds each either in
        // a buffer or still unreported.
        for (const BeganEvent &call :
             underWay_.Unreported(crashed || last ? INT64_MAX : Now() - kHangMicros)) {
            if (batch.size() == batch.capacity())
                break;
            batch.push_back(call);
            underWay_.MarkReported(call.seq);
        }
        // The other buffer is empty and the record committed says nothing of it: one store makes it
        // the one filled, and this one the batch.
        state_.store((filled ^ 1) | kBatchLive);
        queuedBytes_ = 0;
        lock.unlock();
        written_.notify_all();
        WriteBatch(batch, 0);
        if (crashed) {
            Lines lines;
            AddLine(lines, ProblemEvent{Now(), crashWhat_}, 0);
            WriteLines(lines);
        } else if (last) {
            WriteEnd();
        }
        // Done with: emptied while the process's end would pass it by, then committed as such.
        state_.store(filled ^ 1);
        Commit(0);
        batch.clear();
        lock.lock();
        done_ += added;
        written_.notify_all();
        if (crashed) {
            crash_ = 2;
            writingStopped_ = true;
        }
        if (last)
            return;
    }
}

bool SessionWriter::AddLine(Lines &lines, const SessionEvent &event, size_t reserve)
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

bool SessionWriter::WriteLines(Lines &lines)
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

void SessionWriter::WriteBatch(const std::vector<EventAsSeen> &batch, size_t from)
{
    Lines lines;
    const size_t reserve = maxBytes_ != 0 ? kClosingReserve : 0;
    batchWritten_ = from;
    batchNext_ = from;
    for (size_t i = from; i < batch.size(); ++i) {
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

void SessionWriter::WriteClosingLines(const std::vector<EventAsSeen> &batch, size_t from)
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

void SessionWriter::WriteEnd()
{
    EndEvent end;
    end.atMicros = Now();
    end.calls = calls_;
    end.notifications = notifications_;
    end.problems = problems_;
    end.began = began_;
    end.writeError = writeError_;
    end.sizeCapReached = capReached_;
    // No lock: at a Windows process's end a stopped thread may hold it.
    end.dropped = dropped_ + droppedUnqueued_.load();
    const LineSealer before = sealer_;
    const std::string line = sealer_.Seal(FormatEvent(end)) + "\n";
    std::string error;
    if (!file_->Append(line, error))
        sealer_ = before;
    finished_ = true;
}

void SessionWriter::WriteAtCrash(const char *what) noexcept
{
    int expected = 0;
    if (OnWriterThread() || !thread_.joinable() || !crash_.compare_exchange_strong(expected, -1))
        return;
    size_t length = 0;
    while (what[length] != '\0' && length + 1 < sizeof crashWhat_) {
        crashWhat_[length] = what[length];
        ++length;
    }
    crashWhat_[length] = '\0';
    crash_ = 1;
    for (int waited = 0; waited < kCrashWaitMillis && crash_ != 2; ++waited)
        SleepMillis(1);
}

void SessionWriter::FinishAtExit()
{
    // Every other thread is stopped, wherever it was: a lock it held stays held, so none is taken.
    if (finished_ || crash_ != 0)
        return;
    stopping_ = true;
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
    const unsigned state = state_.load();
    std::vector<EventAsSeen> rest;
    if (state & kBatchLive) {
        std::vector<EventAsSeen> &batch = buffers_[(state & kFillingMask) ^ 1];
        rest.insert(rest.end(),
                    std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(record.batchWritten)),
                    std::make_move_iterator(batch.end()));
    }
    std::vector<EventAsSeen> &filling = buffers_[state & kFillingMask];
    rest.insert(rest.end(), std::make_move_iterator(filling.begin()), std::make_move_iterator(filling.end()));
    // The calls the stopped threads were in, but for those the writer put into a buffer already.
    for (const BeganEvent &call : underWay_.Unreported(INT64_MAX)) {
        const bool buffered = std::any_of(rest.begin(), rest.end(), [&](const EventAsSeen &event) {
            const auto *began = std::get_if<BeganEvent>(&event);
            return began && began->seq == call.seq;
        });
        if (!buffered)
            rest.push_back(call);
    }
    WriteBatch(rest, 0);
    WriteEnd();
}

} // namespace tolvexrec

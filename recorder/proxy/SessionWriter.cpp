#include "SessionWriter.h"

#include "Report.h"

#include <algorithm>
#include <climits>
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
    const CallAsSeen &seen = std::get<CallAsSeen>(event);
    CallEvent call = seen.call;
    switch (call.function) {
    case ReaderFunction::GetCardData:
        if (seen.record) {
            const ScrubbedRecord scrubbed = ScrubRecord(*seen.record, keeping.scrub);
            call.record = std::make_shared<const TolvexCardData>(scrubbed.record);
            call.clearDataMasked = scrubbed.masked;
        }
        break;
    case ReaderFunction::GetCardDataStr:
        if (call.delimiter && call.status == 0 && !call.nullArgument) {
            ScrubbedText scrubbed = ScrubDelimitedText(seen.cardText, *call.delimiter, keeping.scrub);
            call.cardText = std::move(scrubbed.text);
            call.clearDataMasked = scrubbed.masked;
        }
        break;
    case ReaderFunction::SendCommand:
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
      start_(start), pending_(std::make_unique<Lines>())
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
        const auto full = [&] { return queue_.size() >= kLongestQueue || queuedBytes_ >= kMostQueuedBytes; };
        if (full()) {
            wake_.notify_one();
            written_.wait(lock, [&] { return !full() || stopping_ || crash_ != 0; });
        }
        if (stopping_ || crash_ != 0 || writingStopped_) {
            ++droppedUnqueued_;
            return;
        }
        queue_.push_back(std::move(event));
        queuedBytes_ += bytes;
        ++added_;
        wakeNow = queue_.size() >= kEagerQueueLength || queuedBytes_ >= kMostQueuedBytes / 2;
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

void SessionWriter::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, kWriteInterval, [&] {
            return stopping_ || crash_ == 1 || queue_.size() >= kEagerQueueLength ||
                   queuedBytes_ >= kMostQueuedBytes / 2;
        });
        if (crash_ == 2) {
            if (stopping_)
                return;
            continue;
        }
        batch_.swap(queue_);
        queuedBytes_ = 0;
        const bool last = stopping_;
        const bool crashed = crash_ == 1;
        sealerWritten_ = sealer_;
        phase_ = Formatting;
        lock.unlock();
        written_.notify_all();
        const size_t count = batch_.size();
        WriteBatch(batch_, 0, underWay_.TakeUnreported(crashed || last ? INT64_MAX : Now() - kHangMicros));
        if (crashed) {
            Lines lines;
            AddLine(lines, ProblemEvent{Now(), crashWhat_}, 0);
            WriteLines(lines);
        } else if (last) {
            WriteEnd();
        }
        lock.lock();
        // Emptied outside the lock, which the process's end may need.
        std::deque<EventAsSeen> written;
        written.swap(batch_);
        phase_ = Idle;
        done_ += count;
        written_.notify_all();
        lock.unlock();
        written.clear();
        lock.lock();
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
    pendingAt_ = file_->Size();
    phase_ = Writing;
    std::string error;
    const bool written = file_->Append(lines.text, error);
    phase_ = Formatting;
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
    lines = Lines{};
    return true;
}

void SessionWriter::WriteBatch(const std::deque<EventAsSeen> &batch, size_t from,
                               const std::vector<BeganEvent> &hung)
{
    Lines &lines = *pending_;
    const size_t reserve = maxBytes_ != 0 ? kClosingReserve : 0;
    batchWritten_ = from;
    batchNext_ = from;
    for (size_t i = from; i < batch.size(); ++i) {
        if (writingStopped_) {
            dropped_ += SeqOf(batch[i]) ? 1 : 0;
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
    for (const BeganEvent &call : hung)
        if (!writingStopped_)
            AddLine(lines, call, 0);
    if (!WriteLines(lines))
        WriteClosingLines(batch, batchWritten_);
}

void SessionWriter::WriteClosingLines(const std::deque<EventAsSeen> &batch, size_t from)
{
    const int64_t lastSeq = maxSeq_;
    Lines closing;
    for (size_t i = from; i < batch.size(); ++i) {
        const EventAsSeen &event = batch[i];
        const std::optional<int64_t> seq = SeqOf(event);
        if (!seq)
            continue;
        const auto *call = std::get_if<CallAsSeen>(&event);
        ++dropped_;
        if (*seq >= lastSeq)
            continue;
        if (call)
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
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        end.dropped = dropped_ + droppedUnqueued_;
    }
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
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || finished_ || stopping_ || crash_ != 0)
        return;
    stopping_ = true;
    size_t from = batch_.size();
    if (phase_ == Writing) {
        // The writer stopped in the middle of writing lines it had made: they go in whole.
        std::string error;
        if (file_->Complete(pendingAt_, pending_->text, error)) {
            calls_ += pending_->calls;
            notifications_ += pending_->notifications;
            problems_ += pending_->problems;
            began_ += pending_->began;
            maxSeq_ = std::max(maxSeq_, pending_->maxSeq);
            sealerWritten_ = sealer_;
            batchWritten_ = batchNext_;
        }
        from = batchWritten_;
    } else if (phase_ == Formatting) {
        // Lines may be half made: made again from the batch's first event not in the file.
        from = batchWritten_;
    }
    // The sealer and the lines may have been left half made: fresh ones, the old ones left alone.
    new (&sealer_) LineSealer(sealerWritten_);
    static_cast<void>(pending_.release());
    pending_ = std::make_unique<Lines>();
    std::deque<EventAsSeen> rest;
    for (size_t i = from; i < batch_.size(); ++i)
        rest.push_back(std::move(batch_[i]));
    for (EventAsSeen &event : queue_)
        rest.push_back(std::move(event));
    phase_ = Idle;
    lock.unlock();
    WriteBatch(rest, 0, underWay_.TakeUnreported(INT64_MAX));
    WriteEnd();
}

} // namespace tolvexrec

#include "SessionWriter.h"

#include "Scrub.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tolvexrec {
namespace {

// The writer wakes this often by itself, so that a program's call need not wake it.
constexpr std::chrono::milliseconds kWriteInterval{10};
// A queue this long wakes the writer at once.
constexpr size_t kEagerQueueLength = 256;
// A program that calls faster than the file can take its events waits at this length rather than
// have events lost or the queue grow without end.
constexpr size_t kLongestQueue = 16384;

} // namespace

SessionEvent SealForFile(EventAsSeen event, const SessionHeader &header)
{
    if (auto *notification = std::get_if<NotificationEvent>(&event))
        return *notification;
    if (auto *problem = std::get_if<ProblemEvent>(&event))
        return std::move(*problem);
    CallAsSeen &seen = std::get<CallAsSeen>(event);
    CallEvent &call = seen.call;
    switch (call.function) {
    case ReaderFunction::GetCardData:
        if (seen.record) {
            const ScrubbedRecord scrubbed = ScrubRecord(*seen.record);
            call.record = std::make_shared<const TolvexCardData>(scrubbed.record);
            call.clearDataMasked = scrubbed.masked;
        }
        break;
    case ReaderFunction::GetCardDataStr:
        if (call.delimiter && call.status == 0 && !call.nullArgument) {
            ScrubbedText scrubbed = ScrubDelimitedText(seen.cardText, *call.delimiter);
            call.cardText = std::move(scrubbed.text);
            call.clearDataMasked = scrubbed.masked;
        }
        break;
    case ReaderFunction::SendCommand:
        if (!call.nullArgument) {
            call.command = DescribeText(seen.commandText, header.commands, "");
            if (call.status == 0)
                call.reply = DescribeText(seen.replyText, header.replies, "");
        }
        break;
    default:
        break;
    }
    return std::move(call);
}

SessionWriter::SessionWriter(const std::string &path, const SessionHeader &header, std::string &problem)
    : header_(header)
{
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        problem = "cannot write the session file \"" + path + "\": " + std::strerror(errno);
        return;
    }
    const std::string line = sealer_.Seal(FormatHeader(header)) + "\n";
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
    thread_ = std::thread([this] { Run(); });
}

SessionWriter::~SessionWriter()
{
    Stop();
}

void SessionWriter::Add(EventAsSeen event)
{
    bool wakeNow = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (queue_.size() >= kLongestQueue) {
            wake_.notify_one();
            written_.wait(lock, [&] { return queue_.size() < kLongestQueue || stopping_; });
        }
        if (!file_ || stopping_)
            return;
        queue_.push_back(std::move(event));
        ++added_;
        wakeNow = queue_.size() >= kEagerQueueLength;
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
    written_.wait(lock, [&] { return done_ >= target || stopping_; });
}

void SessionWriter::Stop()
{
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
    if (file_) {
        WriteEnd();
        std::fclose(file_);
        file_ = nullptr;
    }
}

void SessionWriter::WriteRestAtExit()
{
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || writing_ || !file_ || stopping_)
        return;
    std::deque<EventAsSeen> batch;
    batch.swap(queue_);
    stopping_ = true;
    Write(batch);
    WriteEnd();
}

void SessionWriter::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, kWriteInterval, [&] { return stopping_ || queue_.size() >= kEagerQueueLength; });
        std::deque<EventAsSeen> batch;
        batch.swap(queue_);
        const bool last = stopping_;
        writing_ = true;
        lock.unlock();
        const size_t count = batch.size();
        Write(batch);
        lock.lock();
        writing_ = false;
        done_ += count;
        written_.notify_all();
        if (last && queue_.empty())
            return;
    }
}

void SessionWriter::Write(std::deque<EventAsSeen> &batch)
{
    if (batch.empty())
        return;
    std::string text;
    for (EventAsSeen &event : batch) {
        try {
            const SessionEvent sealed = SealForFile(std::move(event), header_);
            text += sealer_.Seal(FormatEvent(sealed));
            text += '\n';
            if (std::holds_alternative<CallEvent>(sealed))
                ++writtenCounts_.calls;
            else if (std::holds_alternative<NotificationEvent>(sealed))
                ++writtenCounts_.notifications;
            else
                ++writtenCounts_.problems;
        } catch (const std::exception &) {
            // Out of memory for one event: the others still go to the file.
        }
    }
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
}

void SessionWriter::WriteEnd()
{
    const std::string line = sealer_.Seal(FormatEvent(writtenCounts_)) + "\n";
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

} // namespace tolvexrec

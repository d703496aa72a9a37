#include "EventQueue.h"

#include "LineWriter.h"

#include <iterator>

namespace tolvexrec {
namespace {

// A queue this long wakes the writer at once.
constexpr size_t kEagerQueueLength = 256;
// A program that calls faster than the file takes its events waits once the queue holds this
// many events or bytes, rather than have events lost or the queue grow: a card record alone is
// 5944 bytes.
constexpr size_t kLongestQueue = 16384;
constexpr size_t kMostQueuedBytes = 4u << 20;
// A buffer takes the longest queue, the began lines of every call under way and a few more.
constexpr size_t kBufferRoom = kLongestQueue + 512;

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

} // namespace

EventQueue::EventQueue(const LineWriter &lines) : lines_(lines)
{
    for (std::vector<EventAsSeen> &buffer : buffers_)
        buffer.reserve(kBufferRoom);
}

std::vector<EventAsSeen> &EventQueue::Filling()
{
    return buffers_[state_.load() & kFillingMask];
}

void EventQueue::Add(EventAsSeen event)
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
        if (stopping_ || crash_ != 0 || lines_.Stopped()) {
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

void EventQueue::WaitUntilWritten()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_)
        return;
    const uint64_t target = added_;
    wake_.notify_one();
    written_.wait(lock, [&] { return done_ >= target || stopping_ || crash_ != 0; });
}

bool EventQueue::Stop()
{
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (stopping_)
            return false;
        stopping_ = true;
    }
    wake_.notify_one();
    written_.notify_all();
    return true;
}

bool EventQueue::ClaimCrash()
{
    int expected = 0;
    return crash_.compare_exchange_strong(expected, -1);
}

bool EventQueue::Turn::AddBegan(const BeganEvent &call)
{
    if (filled_->size() == filled_->capacity())
        return false;
    filled_->push_back(call);
    return true;
}

EventQueue::Turn EventQueue::AwaitTurn(std::chrono::milliseconds interval)
{
    Turn turn;
    turn.lock_ = std::unique_lock<std::mutex>(mutex_);
    wake_.wait_for(turn.lock_, interval, [&] {
        return stopping_ || crash_ == 1 || Filling().size() >= kEagerQueueLength ||
               queuedBytes_ >= kMostQueuedBytes / 2;
    });
    turn.crashWritten_ = crash_ == 2;
    turn.last_ = stopping_;
    turn.crashed_ = crash_ == 1;
    turn.filledIndex_ = state_.load() & kFillingMask;
    turn.filled_ = &buffers_[turn.filledIndex_];
    turn.added_ = turn.filled_->size();
    return turn;
}

const std::vector<EventAsSeen> &EventQueue::TakeBatch(Turn &turn)
{
    // The other buffer is empty and the record committed says nothing of it: one store makes it
    // the one filled, and this one the batch.
    state_.store((turn.filledIndex_ ^ 1) | kBatchLive);
    queuedBytes_ = 0;
    turn.lock_.unlock();
    written_.notify_all();
    return *turn.filled_;
}

void EventQueue::PassBatch(const Turn &turn)
{
    state_.store(turn.filledIndex_ ^ 1);
}

void EventQueue::ReleaseBatch(Turn &turn)
{
    turn.filled_->clear();
    turn.lock_.lock();
    done_ += turn.added_;
    written_.notify_all();
    if (turn.crashed_)
        crash_ = 2;
}

std::vector<EventAsSeen> EventQueue::LeftAtExit(size_t batchWritten)
{
    const unsigned state = state_.load();
    std::vector<EventAsSeen> rest;
    if (state & kBatchLive) {
        std::vector<EventAsSeen> &batch = buffers_[(state & kFillingMask) ^ 1];
        rest.insert(rest.end(),
                    std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(batchWritten)),
                    std::make_move_iterator(batch.end()));
    }
    std::vector<EventAsSeen> &filling = buffers_[state & kFillingMask];
    rest.insert(rest.end(), std::make_move_iterator(filling.begin()), std::make_move_iterator(filling.end()));
    return rest;
}

} // namespace tolvexrec

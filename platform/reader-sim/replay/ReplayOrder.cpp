#include "ReplayOrder.h"

#include <algorithm>

namespace tolvexsim::replay {

ReplayOrder::ReplayOrder(std::vector<ReplayStep> steps, const ReplayOptions &options,
                         std::condition_variable &changed)
    : steps_(std::move(steps)), options_(options), changed_(changed), movedAt_(Clock::now()),
      anchorAt_(movedAt_)
{}

bool ReplayOrder::MayBegin(int64_t seq) const
{
    return frontier_ == seq && (underWay_.empty() || underWay_.begin()->first > seq);
}

void ReplayOrder::NoteMove(int64_t recordedMicros)
{
    while (frontier_ <= Size() && At(frontier_).state != ReplayStep::State::Due)
        ++frontier_;
    ++moves_;
    movedAt_ = Clock::now();
    if (recordedMicros >= movedRecordedMicros_) {
        movedRecordedMicros_ = recordedMicros;
        anchorAt_ = movedAt_;
    }
    changed_.notify_all();
}

void ReplayOrder::Begin(ReplayStep &step)
{
    step.state = ReplayStep::State::Begun;
    if (step.kind == ReplayStep::Kind::Call) {
        underWay_.insert({step.ReturnedBefore(), step.Seq()});
        state_.Advance(step.call);
        ++served_;
    } else {
        state_.Advance(step.notification);
    }
    NoteMove(step.At());
}

void ReplayOrder::Return(ReplayStep &step)
{
    if (underWay_.erase({step.ReturnedBefore(), step.Seq()}) == 0)
        return; // it was given up for departed meanwhile
    step.state = ReplayStep::State::Returned;
    NoteMove(step.call.startMicros + step.call.durationMicros);
}

void ReplayOrder::Skip(ReplayStep &step)
{
    step.state = ReplayStep::State::Skipped;
    if (step.kind == ReplayStep::Kind::Call)
        state_.Advance(step.call);
    else
        state_.Advance(step.notification);
    NoteMove(step.At());
}

ReplayOrder::Clock::time_point ReplayOrder::Due(const ReplayStep &notification) const
{
    if (options_.speed <= 0)
        return anchorAt_;
    const int64_t delay = std::max<int64_t>(0, notification.At() - movedRecordedMicros_);
    return anchorAt_ +
           std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(delay) / options_.speed));
}

ReplayOrder::Clock::time_point ReplayOrder::StallDeadline() const
{
    const Clock::duration margin = options_.mode == ReplayMode::Strict ? kStrictStall : kFollowStall;
    Clock::time_point from = movedAt_;
    if (frontier_ <= Size()) {
        const ReplayStep &next = At(frontier_);
        if (next.free)
            from = std::max(from, Due(next));
        else // the program's own pace: as long as the recording took to come to it
            from += std::chrono::microseconds(std::max<int64_t>(0, next.At() - movedRecordedMicros_));
    }
    return from + margin;
}

ReplayStep *ReplayOrder::OverdueCall()
{
    if (underWay_.empty() || underWay_.begin()->first > frontier_)
        return nullptr;
    return &At(underWay_.begin()->second);
}

} // namespace tolvexsim::replay

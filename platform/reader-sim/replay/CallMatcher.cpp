#include "CallMatcher.h"

namespace tolvexsim::replay {

using tolvexrec::CallCarries;
using tolvexrec::CallEvent;

CallMatcher::CallMatcher(const std::vector<ReplayStep> &steps,
                         std::map<int64_t, std::deque<int64_t>> threadCalls,
                         std::map<int64_t, std::deque<int64_t>> notifyCalls, std::string key)
    : steps_(steps), threadCalls_(std::move(threadCalls)), notifyCalls_(std::move(notifyCalls)),
      key_(std::move(key))
{}

bool CallMatcher::CommandMatches(const tolvexrec::ProtectedText &recorded, const std::string &command) const
{
    return tolvexrec::IsRecordOf(recorded, command, key_);
}

bool CallMatcher::Matches(const CallEvent &call, const ProgramCall &inputs) const
{
    if (call.function != inputs.function || call.nullArgument != inputs.nullArgument)
        return false;
    switch (tolvexrec::Carries(inputs.function)) {
    case CallCarries::DeviceName:
        return call.deviceName == inputs.text;
    case CallCarries::CardText:
        return call.delimiter == inputs.text;
    case CallCarries::CommandAndReply:
        if (!call.command || !inputs.command)
            return !call.command && !inputs.command;
        return CommandMatches(*call.command, *inputs.command);
    case CallCarries::NotifyFunction:
        return call.callbackSet == inputs.callbackSet;
    default:
        return true;
    }
}

std::deque<int64_t> *CallMatcher::QueueFor(const ProgramCall &inputs, std::optional<int64_t> delivering,
                                           std::string &where)
{
    if (delivering) {
        where = "inside the notification of seq " + std::to_string(*delivering);
        return &notifyCalls_[*delivering];
    }
    const auto mapped = threadOf_.find(std::this_thread::get_id());
    if (mapped != threadOf_.end()) {
        std::deque<int64_t> &queue = threadCalls_[mapped->second];
        while (!queue.empty() && At(queue.front()).state != ReplayStep::State::Due)
            queue.pop_front();
        where = "on recorded thread " + std::to_string(mapped->second);
        // A thread whose recorded calls are all served may be a new one under an old one's id.
        if (!queue.empty() || !Map(inputs, where))
            return &queue;
        return &threadCalls_[threadOf_[std::this_thread::get_id()]];
    }
    return Map(inputs, where);
}

std::deque<int64_t> *CallMatcher::Map(const ProgramCall &inputs, std::string &where)
{
    // A thread's first call: the recorded thread, not yet taken, that began with it first.
    std::optional<int64_t> best;
    for (auto &[thread, queue] : threadCalls_) {
        if (claimed_.count(thread) || queue.empty() || !Matches(At(queue.front()).call, inputs))
            continue;
        if (!best || queue.front() < threadCalls_[*best].front())
            best = thread;
    }
    if (!best) {
        if (where.empty())
            where = "as the first call of a thread of the program's";
        return nullptr;
    }
    claimed_.insert(*best);
    threadOf_[std::this_thread::get_id()] = *best;
    where = "on recorded thread " + std::to_string(*best);
    return &threadCalls_[*best];
}

} // namespace tolvexsim::replay

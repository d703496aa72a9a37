#include "ReplayPlan.h"

#include <algorithm>
#include <variant>

namespace tolvexsim::replay {
namespace {

using tolvexrec::CallEvent;
using tolvexrec::NotificationEvent;

// Ties each notification to the call it came inside and each call to its thread or notification.
void TieEvents(ReplayPlan &plan)
{
    const auto at = [&](int64_t seq) -> ReplayStep & { return plan.steps[static_cast<size_t>(seq - 1)]; };
    // Which calls each thread had under way, innermost last, and the notification last raised at
    // each depth of them: a notification comes inside the call of its thread that was under way,
    // and a call that begins at the depth where a notification was raised, on its thread, was made
    // by that notification's function (the file says so; a call recorded only as begun, or by a
    // recording that did not say, is placed by this alone).
    struct Thread
    {
        std::vector<int64_t> underWay;
        std::vector<std::optional<int64_t>> raisedAt;
    };
    std::map<int64_t, Thread> threads;
    for (int64_t seq = 1; seq <= static_cast<int64_t>(plan.steps.size()); ++seq) {
        ReplayStep &step = at(seq);
        Thread &thread = threads[step.Thread()];
        while (!thread.underWay.empty() && at(thread.underWay.back()).ReturnedBefore() <= seq)
            thread.underWay.pop_back();
        const size_t depth = thread.underWay.size();
        thread.raisedAt.resize(depth + 1);
        if (step.kind == ReplayStep::Kind::Notification) {
            thread.raisedAt[depth] = seq;
            if (depth == 0) {
                step.free = true;
                plan.free.push_back(seq);
            } else {
                at(thread.underWay.back()).nested.push_back(seq);
                ++plan.nestedNotifications;
            }
            continue;
        }
        if (!step.inside)
            step.inside = thread.raisedAt[depth];
        if (step.inside && *step.inside >= 1 && *step.inside < seq) {
            ReplayStep &notification = at(*step.inside);
            notification.lastCallInside = seq;
            notification.lastReturnInside = std::max(notification.lastReturnInside, step.ReturnedBefore());
        }
        if (step.inside)
            plan.notifyCalls[*step.inside].push_back(seq);
        else
            plan.threadCalls[step.Thread()].push_back(seq);
        thread.underWay.push_back(seq);
        ++plan.calls;
    }
}

} // namespace

std::optional<ReplayPlan> PlanReplay(std::vector<tolvexrec::SessionEvent> events, std::string &error)
{
    int64_t last = 0;
    for (const tolvexrec::SessionEvent &event : events) {
        if (const auto *call = std::get_if<CallEvent>(&event))
            last = std::max(last, call->seq);
        else if (const auto *notification = std::get_if<NotificationEvent>(&event))
            last = std::max(last, notification->seq);
        else if (const auto *began = std::get_if<tolvexrec::BeganEvent>(&event))
            last = std::max(last, began->seq);
    }
    ReplayPlan plan;
    std::vector<ReplayStep> &steps = plan.steps;
    steps.resize(static_cast<size_t>(last));
    std::vector<bool> placed(steps.size());
    const auto place = [&](int64_t seq) -> ReplayStep * {
        if (seq < 1)
            return nullptr;
        placed[static_cast<size_t>(seq - 1)] = true;
        return &steps[static_cast<size_t>(seq - 1)];
    };
    for (tolvexrec::SessionEvent &event : events) {
        if (auto *call = std::get_if<CallEvent>(&event)) {
            if (ReplayStep *step = place(call->seq)) {
                step->kind = ReplayStep::Kind::Call;
                step->neverReturned = false;
                step->inside = call->insideNotification;
                step->call = std::move(*call);
            }
        } else if (auto *notification = std::get_if<NotificationEvent>(&event)) {
            if (ReplayStep *step = place(notification->seq)) {
                step->kind = ReplayStep::Kind::Notification;
                step->notification = *notification;
            }
        } else if (const auto *began = std::get_if<tolvexrec::BeganEvent>(&event)) {
            // Its call line, when the call returned after all, comes later and takes its place.
            if (ReplayStep *step = place(began->seq)) {
                step->kind = ReplayStep::Kind::Call;
                step->neverReturned = true;
                step->call.seq = began->seq;
                step->call.startMicros = began->atMicros;
                step->call.thread = began->thread;
                step->call.function = began->function;
            }
        }
    }
    const auto gap = std::find(placed.begin(), placed.end(), false);
    if (gap != placed.end()) {
        error = "seq " + std::to_string(gap - placed.begin() + 1) + " is missing";
        return std::nullopt;
    }
    TieEvents(plan);
    return plan;
}

} // namespace tolvexsim::replay

// A session as people read it: one line per call or notification, in the order they began; a
// summary of what happened; the differences between two runs; and the checks a user runs before
// handing a session file to anyone.
#pragma once

#include "Session.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tolvexrec {

// Which events a listing or a summary takes: all of them unless narrowed.
struct EventFilter
{
    std::optional<int64_t> thread;
    std::optional<ReaderFunction> function; // calls and began lines of this function only
    std::optional<int64_t> fromMicros;      // events that began at or after this
    std::optional<int64_t> toMicros;        // ...and at or before this
    bool Admits(const SessionEvent &event) const;
};

// "+0.001234 T1 Tolvex<function>(<arguments>) -> 0 (40 us)", one line per event with its LF, in the order
// the events began, from events given in the file's order. Calls made inside a notification say
// so, the library's own threads (first seen through a notification) are marked, and a call that
// never returned is shown as such. With `json`, one JSON object a line. It holds only the events
// that wait for one that began before them (a call's line comes after what began inside it), at
// most kWaiting: beyond that the oldest goes out as it is.
class TimelineWriter
{
public:
    static constexpr size_t kWaiting = 4096;

    TimelineWriter(const SessionHeader &header, EventFilter filter, bool json,
                   std::function<void(const std::string &)> out);
    void Add(const SessionEvent &event);
    void Finish(bool complete);

private:
    void Release(bool atEnd);
    void Write(const SessionEvent &event, bool atEnd);

    EventFilter filter_;
    bool json_;
    std::function<void(const std::string &)> out_;
    int64_t next_ = 1;                        // the seq the timeline waits for
    std::map<int64_t, SessionEvent> waiting_; // by seq
    std::optional<EndEvent> end_;
    std::set<int64_t> threadsSeen_;
    std::set<int64_t> libraryThreads_;
};
std::string FormatTimeline(const Session &session, const EventFilter &filter = {}, bool json = false);

// Counts by function, non-zero statuses, slow calls, unplugs, gaps in time and what is
// incomplete, gathered one event at a time.
class SessionSummary
{
public:
    static constexpr int64_t kSlowMicros = 100000; // a call this long is slow
    static constexpr int64_t kGapMicros = 1000000; // this long without an event is a gap

    explicit SessionSummary(EventFilter filter = {}) : filter_(std::move(filter)) {}
    void Add(const SessionEvent &event);
    std::string Text(bool complete) const;
    std::string Json(bool complete) const;

private:
    EventFilter filter_;
    std::map<std::string, int64_t> calls_;
    std::map<std::string, std::map<int32_t, int64_t>> statuses_;
    std::vector<CallEvent> slow_; // the slowest first, at most kSlowShown
    int64_t slowCount_ = 0;
    int64_t notifications_ = 0;
    int64_t unplugs_ = 0;
    std::optional<int32_t> deviceState_;
    std::vector<std::pair<int64_t, int64_t>> gaps_; // from, length
    int64_t gapCount_ = 0;
    std::optional<int64_t> lastMicros_;
    std::map<int64_t, BeganEvent> began_; // began lines whose call line has not come
    int64_t problems_ = 0;
};

// What a user should know before sending the file, judged item by item for what it is: a card
// number, a clear track or discretionary digits where the reader's masked and encrypted forms
// belong, command texts kept (they can carry keys), key-sized hex in commands and replies, names
// kept, an incomplete file, problems the recording met.
struct SessionFinding
{
    bool secret = false; // a reason not to send the file as it is
    std::string text;
};

class SessionChecker
{
public:
    explicit SessionChecker(const SessionHeader &header);
    void Add(const SessionEvent &event);
    std::vector<SessionFinding> Finish(bool complete);

private:
    SessionHeader header_;
    std::vector<SessionFinding> findings_;
};
std::vector<SessionFinding> CheckSession(const Session &session);

// The calls and notifications of two runs compared in the order they began, by function, inputs,
// status and outputs; each difference one line. `b` may instead be a replay's journal (the
// simulator's journal file), compared by the functions called, in order.
std::vector<std::string> DiffSessions(const Session &a, const Session &b);
std::vector<std::string> DiffWithJournal(const Session &session, const std::vector<std::string> &journal);

} // namespace tolvexrec

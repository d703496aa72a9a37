// Writes a session file on a thread of its own, so that a program's call into the reader library
// costs it no more than handing the event over. Card data is scrubbed, and commands and replies
// reduced to their length and digest, on that thread too, before anything reaches the file.
#pragma once

#include "Session.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

namespace tolvexrec {

// A call as the proxy saw it: the clear values it handed on, not yet fit for a file.
struct CallAsSeen
{
    CallEvent call;
    bool forwarded = false;                 // the reader library was called
    std::unique_ptr<TolvexCardData> record; // TolvexGetCardData's output
    std::string cardText;                   // TolvexGetCardDataStr's output
    std::string commandText;                // TolvexSendCommand's command...
    std::string replyText;                  // ...and its reply
};

using EventAsSeen = std::variant<CallAsSeen, NotificationEvent, ProblemEvent>;

// The event as the file holds it.
SessionEvent SealForFile(EventAsSeen event, const SessionHeader &header);

class SessionWriter
{
public:
    // Opens the file and writes the header; `problem` says why when the file cannot be written,
    // and the writer then drops every event.
    SessionWriter(const std::string &path, const SessionHeader &header, std::string &problem);
    ~SessionWriter();
    SessionWriter(const SessionWriter &) = delete;
    SessionWriter &operator=(const SessionWriter &) = delete;

    // Called on the program's threads; waits only while the queue is at its longest.
    void Add(EventAsSeen event);
    // Waits until everything added so far is in the file.
    void Flush();
    // Writes what is left and ends the thread; later events are dropped.
    void Stop();
    // As a Windows process ends, when the system has already stopped the writer's thread: writes
    // what is left from the calling thread, unless the writer was stopped in the middle of
    // writing (its locks may be held for good).
    void WriteRestAtExit();

private:
    void Run();
    void Write(std::deque<EventAsSeen> &batch);
    void WriteEnd();

    FILE *file_ = nullptr;
    SessionHeader header_;
    LineSealer sealer_;
    EndEvent writtenCounts_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::deque<EventAsSeen> queue_;
    uint64_t added_ = 0;
    uint64_t done_ = 0;
    bool stopping_ = false;
    bool writing_ = false; // the writer's thread is writing a batch, outside the lock
    std::thread thread_;
};

} // namespace tolvexrec

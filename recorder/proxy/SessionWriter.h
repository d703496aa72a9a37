// Writes a session file on a thread of its own, so that a program's call into the reader library
// costs it no more than handing the event over (EventQueue); the thread writes the lines
// (LineWriter). Whatever happens to the program, the file ends with whole lines: its end record
// at the session's end, and the calls still under way as `began` lines at a hang, a crash or the
// end. This class runs the thread and ends the session, on each of the ways a session ends.
#pragma once

#include "CallsUnderWay.h"
#include "EventAsSeen.h"
#include "EventQueue.h"
#include "LineWriter.h"
#include "Session.h"
#include "SessionFile.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

namespace tolvexrec {

class SessionWriter
{
public:
    // Writes the header at once. `maxBytes` caps the file (0: no cap); `underWay` is the proxy's
    // table of calls under way, `start` the session's time 0.
    SessionWriter(std::unique_ptr<SessionFile> file, const SessionHeader &header, Keeping keeping,
                  uint64_t maxBytes, CallsUnderWay &underWay, std::chrono::steady_clock::time_point start);
    ~SessionWriter();
    SessionWriter(const SessionWriter &) = delete;
    SessionWriter &operator=(const SessionWriter &) = delete;

    // Called on the program's threads; waits only while the queue holds its most.
    void Add(EventAsSeen event);
    // Waits until everything added so far is in the file.
    void Flush();
    // Writes what is left, the calls still under way and the end record, and ends the thread.
    void Finish();
    // As a Windows process ends, when the system has already stopped every other thread, the
    // writer's among them, wherever each was (holding the queue's lock, in the middle of a write):
    // does Finish's work from the calling thread, without any lock, from the last state the writer
    // committed.
    void FinishAtExit();
    // From a crash handler on another thread than the writer's: waits, a few seconds at most,
    // until the file holds every event so far and the calls under way. `what` names the crash.
    void WriteAtCrash(const char *what) noexcept;

private:
    bool OnWriterThread() const;
    // The writer's thread: a turn at least every few milliseconds, each writing one batch, until
    // the session's last turn.
    void Run();
    // The end record, on the writer's last turn or at a Windows process's end.
    void WriteEnd();
    int64_t Now() const;

    CallsUnderWay &underWay_;
    std::chrono::steady_clock::time_point start_;
    LineWriter lines_; // made before the queue, which asks it whether the file takes more
    EventQueue queue_;
    char crashWhat_[128] = {};
    std::thread thread_;
};

} // namespace tolvexrec

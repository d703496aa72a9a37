/*
 * Control surface of the simulated reader library (our stand-in for Tolvex.dll).
 *
 * Besides the reader functions of Tolvex.h the simulator exports these functions, so that
 * tests in the same process can drive it. The same actions are reachable as text commands
 * (see docs/simulated-reader.md):
 *   - in process:            TolvexSimControl("swipe", reply, sizeof reply)
 *   - from the reader's own command channel: TolvexSendCommand("sim swipe", ...)
 *   - from another process (Windows/Wine): the named pipe \\.\pipe\TolvexSim, or the name
 *     in the environment variable TOLVEX_SIM_PIPE; one command per line, one reply line back.
 */
#ifndef TOLVEX_SIM_H
#define TOLVEX_SIM_H

#include "Tolvex.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How the simulator delivers state-change notifications. */
enum
{
    TOLVEX_SIM_NOTIFY_ON_CALLER = 0,    /* synchronously, inside the call that caused the change */
    TOLVEX_SIM_NOTIFY_ON_OWN_THREAD = 1 /* from the simulator's own event thread, in order */
};

/* The statuses the simulator itself returns (an injected fault returns whatever it was given). */
enum
{
    TOLVEX_SIM_STATUS_OK = 0,
    TOLVEX_SIM_STATUS_NO_CARD_DATA = 1, /* no swipe loaded, or it was cleared */
    TOLVEX_SIM_STATUS_BAD_ARGUMENT = 2, /* null pointer, negative length or size, out of range */
    TOLVEX_SIM_STATUS_REJECTED = 3,     /* a control command that was not carried out */
    /* While a recorded session is replayed (the replay command, TOLVEX_SIM_REPLAY): */
    TOLVEX_SIM_STATUS_REPLAY_DEPARTED = 4, /* strict: the call departs from the recording */
    TOLVEX_SIM_STATUS_REPLAY_UNUSABLE = 5, /* the session asked for at start cannot be replayed */
    TOLVEX_SIM_STATUS_REPLAY_ENDED = 6     /* the replay ended at its first departure (stop-on-departure),
                                              or the recorded call never returned */
};

/* What an injected fault makes a reader function do. */
enum
{
    TOLVEX_SIM_FAULT_NONE = 0,
    TOLVEX_SIM_FAULT_FAIL = 1,         /* return the given status, write nothing */
    TOLVEX_SIM_FAULT_WRITE_NOTHING = 2 /* return 0, write nothing */
};

/* Each control function below is the text command named beside it, described once in the command
 * table of docs/simulated-reader.md: it builds the same command value and the simulator carries it
 * out the same way. Returns 0 when carried out, TOLVEX_SIM_STATUS_BAD_ARGUMENT (changing nothing)
 * for a value the command would refuse. */

TOLVEX_API TolvexStatus TOLVEX_CALL TolvexSimReset(void); /* reset */

/* Runs one text command; writes a NUL-terminated reply ("OK..." or "ERROR: ...").
 * Returns 0 when the command was carried out, non-zero when it was rejected (nothing changed). */
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexSimControl(const char *command, char *reply, int32_t replySize);

/* notify caller|thread: a TOLVEX_SIM_NOTIFY_... mode */
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexSimSetNotifyMode(int32_t mode);
/* hold-lock on|off: non-zero for on */
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexSimSetHoldLockWhileNotifying(int32_t hold);
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexSimFlush(void); /* flush */

/* connect, disconnect, device-error; card-not-ready, card-error: any of the states 0, 1, 2 */
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexSimSetDeviceState(DeviceState state);
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexSimSetCardDataState(CardDataState state);

/* items-hex, with a record of the caller's: the record TolvexGetCardData copies out (all zero when
 * null), and the items TolvexGetCardDataStr joins with the caller's delimiter (taken as they are,
 * any byte but NUL). Loads the swipe whatever the device state. */
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexSimSwipe(const TolvexCardData *record, const char *const *items,
                                                   int32_t itemCount);
/* swipe N (1-based), but read whatever the device state, where the command reads no card unless
 * the device is connected. */
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexSimSwipeSample(int32_t index);

TOLVEX_API TolvexStatus TOLVEX_CALL TolvexSimSetProductId(int32_t productId); /* pid */
/* reply-hex with these `length` bytes; a null reply: reply-clear */
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexSimSetCommandReply(const char *reply, int32_t length);

/* fault: `function` is a reader function's name, e.g. "TolvexGetCardData"; `fault` a
 * TOLVEX_SIM_FAULT_... kind; `status` what a failing function returns. */
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexSimSetFault(const char *function, int32_t fault,
                                                      TolvexStatus status);

/* Journal of the reader functions called (simulator control functions are not journalled).
 * Entry text: the function name and its arguments in short, e.g.
 *   TolvexSendCommand("ver",3,260)   TolvexGetCardDataStr("\r\n")   TolvexOpenDevice("")   */
TOLVEX_API int32_t TOLVEX_CALL TolvexSimJournalCount(void);
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexSimJournalEntry(int32_t index, char *text, int32_t size);
/* The thread an entry was made on, comparable with TolvexSimCurrentThread(). */
TOLVEX_API uint64_t TOLVEX_CALL TolvexSimJournalThread(int32_t index);
TOLVEX_API uint64_t TOLVEX_CALL TolvexSimCurrentThread(void);
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexSimJournalClear(void); /* journal-clear */

/* How many threads are waiting to enter the simulator at this moment: lets a test see that a
 * call is blocked while a notification holds the simulator's lock. */
TOLVEX_API int32_t TOLVEX_CALL TolvexSimLockWaiters(void);

#ifdef __cplusplus
}
#endif

#endif /* TOLVEX_SIM_H */

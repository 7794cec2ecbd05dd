// fork() only between stretches of work on a third-party library's process-wide state. While the
// OpenGL driver makes or ends a context or compiles a shader, while SDL starts or ends its video,
// and while Xlib opens or closes a display connection, the library holds locks of the whole
// process or has its state half made; a child forked meanwhile inherits the locks held by a thread
// it does not have, or the half-made state, and its own first use waits forever or writes to its
// parent's display connection. A fork therefore waits, in a fork handler, until every such stretch
// of every thread has ended, and new stretches wait for the fork. It waits a bounded time only,
// for every kind at once, then goes ahead, and the child it makes (and every descendant of it)
// remembers which kinds of stretch it was forked amid: the libraries of those kinds are refused
// there. A thread already inside a stretch does not wait for a fork to begin another one: the fork
// waits for that thread.
#pragma once

#include <chrono>

namespace kinevo {

// The kinds of stretch; a child remembers each one it was forked amid.
enum class StretchKind : unsigned {
  DRIVER_WORK = 0,    // the OpenGL driver: contexts made or ended, frames drawn, engines waited for
                      // (the first one marks the process as the driver's user: forked_exit.h)
  WINDOW_SYSTEM = 1,  // SDL's video started or ended, its hints set; X display connections opened
                      // or closed
};
inline constexpr unsigned kStretchKinds = 2;

// How long a fork waits for other threads' stretches to end before it goes ahead: far longer than
// any of them takes on a loaded machine.
inline constexpr std::chrono::seconds kForkWait{10};

// A stretch of `kind` on the calling thread: forks wait for its end, and it waits for a fork under
// way to end first, unless the thread is inside a stretch already. Nested stretches of one kind on
// one thread count as the outer one. Nothing inside a stretch may wait for a lock that a forking
// thread holds (Python's interpreter lock, through a report's handlers): keep them around the
// library's calls alone.
void EnterForkGateStretch(StretchKind kind);
void LeaveForkGateStretch(StretchKind kind);

class ForkGateStretch {
 public:
  explicit ForkGateStretch(StretchKind kind) : kind_(kind) { EnterForkGateStretch(kind); }
  ~ForkGateStretch() { LeaveForkGateStretch(kind_); }
  ForkGateStretch(const ForkGateStretch&) = delete;
  ForkGateStretch& operator=(const ForkGateStretch&) = delete;

 private:
  StretchKind kind_;
};

// True in a process made by a fork() that went ahead while a stretch of `kind` was under way on
// another thread or on the forking thread itself (or in a descendant of such a process).
bool ForkedAmid(StretchKind kind);

// Work of a stretch handed to a thread the gate does not see (an engine's driver thread running a
// frame): a fork waits for it too, through `wait`, which returns true once the work has run, or
// false when `deadline` came first. `wait` runs with the gate's lock held: it may wait for that
// thread only, never for another lock. Noted per owner, in place of the owner's earlier work;
// ForgetHandedOffWork forgets it, once no fork waits for it. A child forgets all of its parent's.
using HandedOffWait = bool (*)(void* work, std::chrono::steady_clock::time_point deadline);
void NoteHandedOffWork(const void* owner, StretchKind kind, HandedOffWait wait, void* work);
void ForgetHandedOffWork(const void* owner);

// For a fork made through Python's interpreter (os.fork, os.forkpty, multiprocessing's fork start,
// subprocess with a preexec_fn): the interpreter calls its before-fork hooks, then forks, with its
// lock held throughout, so a wait inside the fork would hold every other Python thread (the
// exiting main thread too) for as long as it lasts. The module's hook therefore lets go of the
// lock and calls this first, on the forking thread: it waits, as the fork would, until no other
// thread is inside a stretch and the handed-off work has run, or until the fork's deadline
// (kForkWait from now). From its start until this thread's fork, or that deadline, threads that
// do not hold the interpreter lock wait before they begin a stretch, as they wait for a fork under
// way; a thread that holds it goes on (the forking thread needs the lock back before it forks),
// and the fork then waits for that stretch itself. The fork that follows on this thread waits only
// for what began since, within the same deadline. Waits for nothing once the wait is over, nor
// for a lock of the interpreter's.
void WaitForStretchesBeforeFork();
// Drops the calling thread's wait before a fork that will not come (the interpreter ended the
// thread as it took its lock back): other threads' stretches no longer wait for it.
void AbandonWaitBeforeFork();
// Tells the gate whether the calling thread holds the interpreter lock (nonzero when it does);
// set once by the module that calls WaitForStretchesBeforeFork. Without it no thread counts as
// holding the lock.
void SetInterpreterLockCheck(int (*holds_lock)());

// For the process's exit, on the exiting thread: from now on another thread that begins a stretch
// of `kind` (every stretch of it goes through EnterForkGateStretch) stops there for good, counted
// inside none of its stretches, and ends with the process. The calling thread's own go on. A
// child made by fork() afterwards has its own exit to come: nothing is closed there.
void CloseForExit(StretchKind kind);

// Waits until no other thread is inside a stretch of `kind` and its handed-off work has run, or
// until `deadline`; true when both happened in time. For the end of the process. Waits for the
// gate's lock no longer than until `deadline` either (a fork holds it through its whole wait):
// a lock not taken by then counts as work under way.
bool WaitForStretchesToEnd(StretchKind kind, std::chrono::steady_clock::time_point deadline);

// Tests only: how long forks wait from now on (kForkWait at start).
void SetForkWaitForTesting(std::chrono::milliseconds wait);

}  // namespace kinevo

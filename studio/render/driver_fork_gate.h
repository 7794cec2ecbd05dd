// fork() only between stretches of OpenGL driver work (the fork gate, platform/process/fork_gate.h,
// with its DRIVER_WORK stretches). While Mesa makes or ends a context or compiles a shader it holds
// locks of the whole process; a child forked meanwhile inherits them held by a thread it does not
// have, and its own first context or shader waits for them forever. A fork therefore waits, in a
// fork handler, until every such stretch has ended: the contexts being made or shut down, the waits
// for an engine, the frames being drawn, and the frames handed to an engine's driver thread (each
// marked by a fence behind its commands). New stretches wait for the fork. A frame may report, and
// a report's handler may run Python code that needs the interpreter lock a forking thread (os.fork)
// holds: the frame's stretch ends while the handlers run (the renderer's reports step out of it,
// report.h), once its engine has run what the frame handed it. A fork waits a bounded time only,
// then goes ahead, and the child it makes refuses to make render contexts (RenderRefusalAfterFork).
// So does a child forked amid a WINDOW_SYSTEM stretch: a context opens display connections through
// Xlib, which holds a lock of the whole process while it connects, for as long as the display takes
// to answer (one that never answers holds it for good).
#pragma once

#include <chrono>

#include "platform/process/fork_gate.h"

namespace filament {
class Engine;
class Fence;
}  // namespace filament

namespace kinevo {

// How long a fork waits for other threads' driver work (and every other stretch) to end before it
// goes ahead: far longer than a frame or a context's making takes on a loaded machine.
inline constexpr std::chrono::seconds kForkWaitForDriverWork = kForkWait;

// What making a render context is refused with in a process forked amid driver work.
inline constexpr const char* kForkedAmidDriverWorkError =
    "This process was forked while another thread's render context was using the OpenGL driver, "
    "which may hold locks that no thread of this process will release; make render contexts in a "
    "process started with multiprocessing's spawn or forkserver start methods.";

// What making a render context is refused with in a process forked amid the opening or closing of
// a display connection, or the start or end of SDL's video, which opens and closes one.
inline constexpr const char* kForkedAmidWindowSystemError =
    "This process was forked while another thread was opening or closing a display connection, "
    "which may hold locks that no thread of this process will release; make render contexts in a "
    "process started with multiprocessing's spawn or forkserver start methods.";

// True in a process made by a fork() that went ahead while driver work was under way (or in a
// descendant of one): the driver's locks may be held for good, and nothing here may use it.
bool ForkedAmidDriverWork();

// Why this process may not make render contexts (kForkedAmidDriverWorkError or
// kForkedAmidWindowSystemError), or null: it was made by a fork() that went ahead while a stretch
// of either kind was under way, or descends from one.
const char* RenderRefusalAfterFork();

// Waits until no thread is inside driver work and every frame handed to a driver thread has been
// run, or until `deadline`; true when both happened in time. For the end of the process: exit()
// destroys the static objects of the driver and the renderer, which an engine's driver thread
// still running a frame would use. A fork under way that holds the gate past `deadline` counts as
// work under way.
bool WaitForDriverWorkToEnd(std::chrono::steady_clock::time_point deadline);

// For the process's exit, on the exiting thread, before it waits for the driver work under way
// (driver_exit.h): from now on another thread that begins a stretch of driver work (the
// renderer's and a window's alike: the gate stops it, fork_gate.h's CloseForExit) stops there for
// good, holding nothing of the gate, and ends with the process. The exiting thread's own work goes
// on.
void CloseDriverWorkForExit();

// Tests only: how long forks wait from now on (kForkWaitForDriverWork at start), for every kind of
// stretch.
void SetForkWaitForDriverWorkForTesting(std::chrono::milliseconds wait);

// Around a report's handlers (report.h): the calling thread steps out of the stretch of the frame
// it draws, if it draws one, and back into it. Each step out is followed by one step back, also
// when a handler leaves by an exception (the unwind of a daemon thread that the interpreter ends
// among them: the frame's code that the unwind runs is driver work too). Reports made inside the
// handlers of one step out nothing further.
void StepOutOfFrameForReport();
void StepBackIntoFrameAfterReport();

class DriverTail;

// A stretch of driver work on the calling thread (making an engine, waiting for one, drawing a
// frame, shutting one down): forks wait for its end, and it waits for a fork under way to end
// first. Nested stretches of one thread count as the outer one. A stretch that draws a frame names
// its engine's tail: reports on the thread step out of it while their handlers run.
class DriverWork {
 public:
  explicit DriverWork(DriverTail* frame = nullptr);
  ~DriverWork();
  DriverWork(const DriverWork&) = delete;
  DriverWork& operator=(const DriverWork&) = delete;
};

// The frames an engine's driver thread may still be running, as a fence queued behind them; used
// from the engine's own thread. A fork waits for the fence.
class DriverTail {
 public:
  explicit DriverTail(filament::Engine* engine);
  // Forgets the fence; destroys it unless the engine is a parent's (after fork()).
  ~DriverTail();
  DriverTail(const DriverTail&) = delete;
  DriverTail& operator=(const DriverTail&) = delete;

  // Queues a fence behind every command queued so far, in place of the last one. Called just
  // before a frame ends, which hands the commands and the fence to the driver thread.
  void Mark();
  // The engine has been waited for: no frame is left to wait for.
  void Settled();
  // Hands the engine's commands to its driver thread and waits until they have run.
  void Drain();

 private:
  void Replace(filament::Fence* fence);

  filament::Engine* engine_;
  filament::Fence* fence_ = nullptr;
};

}  // namespace kinevo

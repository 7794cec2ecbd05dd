// The count of work without the interpreter lock and the exit's one deadline (exit_wait.h).
#include "platform/process/exit_wait.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/process/flush_without_waiting.h"
#include "platform/process/fork_handlers.h"
#include "platform/process/process_fork_handlers.h"
#include "platform/process/stretch_count.h"

namespace {

// How long the exiting process waits, for the calls and the renderer's work together: far longer
// than a call takes (a context's making on a loaded machine), short for a program's exit.
constexpr std::chrono::seconds kExitWait{10};

using WorkWithoutGil = kinevo::StretchCount<struct WorkWithoutGilTag>;
thread_local bool ended_by_interpreter = false;

std::atomic<bool> exit_wait_claimed{false};
std::atomic<kinevo::ExitRendererWait> renderer_wait{nullptr};

using Clock = std::chrono::steady_clock;

// The exit's deadline on the steady clock, in its ticks since its epoch; 0 until the exit's
// first wait sets it (compare-and-swap: any thread's exit may ask first).
std::atomic<Clock::rep> exit_deadline{0};

Clock::time_point ExitDeadline() {
  Clock::rep deadline = exit_deadline.load();
  if (deadline == 0) {
    const Clock::rep mine = (Clock::now() + kExitWait).time_since_epoch().count();
    deadline = exit_deadline.compare_exchange_strong(deadline, mine) ? mine : deadline;
  }
  return Clock::time_point(Clock::duration(deadline));
}

long long TimeLeftNs(Clock::time_point deadline) {
  const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
  return std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
}

// The first of the C library's exit handlers once the deadline has passed with work under way:
// the process ends here with its status, once stdout and stderr are flushed where that needs no
// wait (flush_without_waiting.h). The handlers registered before it and the static destructors
// would free what that work uses, or wait beside it: the OpenGL driver's joins its shader-cache
// writer threads, which run at the lowest priority, and on a busy machine that join took 40 s.
//
// The process ends by becoming a shell that exits with the status, not by _exit(): the kernel
// frees a process's memory on the last of its threads to end, and after _exit() that was often
// one of those writer threads, which then freed hundreds of megabytes at the lowest priority for
// up to a minute. execve() first ends every other thread (each has only to be scheduled once),
// and this thread then frees the memory at its own priority. The shell gets no environment (one
// may name a file for it to read first). Should /bin/sh not start, _exit() ends the process.
void LeaveWithStatus(int status, void*) {
  kinevo::FlushStandardStreamsWithoutWaiting();
  char command[16];
  std::snprintf(command, sizeof(command), "exit %d", status & 0xff);
  char sh[] = "sh", dash_c[] = "-c";
  char* const argv[] = {sh, dash_c, command, nullptr};
  char* const no_environment[] = {nullptr};
  execve("/bin/sh", argv, no_environment);
  _exit(status);
}

// The library's one list of fork handlers, registered as it loads (fork_handlers.h).
void RegisterProcessForkHandlers() {
  kinevo::RegisterForkHandlers(WorkWithoutGil::Handlers());
  kinevo::RegisterForkHandlers(kinevo::BatchCallsForkHandlers());
}

const kinevo::ForkHandlerList process_fork_handlers(&RegisterProcessForkHandlers);

}  // namespace

namespace kinevo {

void BeginWorkWithoutGil() {
  WorkWithoutGil::Begin();
}

void EndWorkWithoutGil() {
  WorkWithoutGil::End();
}

int OpenWorkWithoutGil() {
  return WorkWithoutGil::UnderWay();
}

void NoteThreadEndedByInterpreter() {
  ended_by_interpreter = true;
}

bool ThreadEndedByInterpreter() {
  return ended_by_interpreter;
}

bool ClaimExitWait() {
  // Read first: every call of a module that lets go of the lock asks.
  if (exit_wait_claimed.load(std::memory_order_relaxed)) return false;
  return !exit_wait_claimed.exchange(true);
}

void WaitAtExit() {
  const Clock::time_point deadline = ExitDeadline();
  while (WorkWithoutGil::UnderWay() > 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool ended = WorkWithoutGil::UnderWay() == 0;
  if (ExitRendererWait wait = renderer_wait.load()) {
    ended = wait(TimeLeftNs(deadline)) != 0 && ended;
  }
  // Registered last, the handler runs first.
  if (!ended) on_exit(&LeaveWithStatus, nullptr);
}

void SetExitRendererWait(ExitRendererWait wait) {
  renderer_wait.store(wait);
}

long long ExitTimeLeftNs() {
  return TimeLeftNs(ExitDeadline());
}

}  // namespace kinevo

// Letting go of the interpreter lock around native work, and taking it from native code, in a way
// that survives the interpreter's shutdown. For every extension module of the package.
//
// While the interpreter shuts down, CPython ends a daemon thread that asks for the lock back by
// calling pthread_exit, which unwinds the thread's C++ frames (abi::__forced_unwind). A guard that
// takes the lock back in its destructor (pybind11's gil_scoped_release, py::call_guard) meets that
// unwind inside a noexcept destructor, and the process aborts instead of exiting with its status.
// WithoutGil takes the lock back in an ordinary frame once the work is done, holding the work's
// own exception aside until then, so the unwind passes through to the interpreter. Nothing
// between the lock's taking and the binding's dispatcher may be noexcept, a destructor, or a
// catch (...) that does not rethrow.
//
// A daemon thread's work may still run when the interpreter has shut down and the process exits,
// and exit() then destroys the static objects of every library, the renderer's among them, under
// the work's feet. The interpreter's last act (Py_AtExit) therefore waits, for a bounded time, for
// the work under way without the lock to end; the thread is then ended as it asks for the lock.
// Work still under way after that time ends with the process, which then leaves exit() before the
// libraries' exit handlers and static destructors. The count of that work and the wait are
// libkv_process's (platform/process/exit_wait.h): one for the process, whichever modules do the
// work.
#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#if defined(__GLIBCXX__)
#include <cxxabi.h>  // abi::__forced_unwind, the unwind of pthread_exit
#endif
#include <unistd.h>  // pause

#include <Python.h>

#include "platform/process/exit_wait.h"

namespace kinevo::python {

namespace detail {
// The process's one exit wait (libkv_process's, for every module), registered with the interpreter
// by the first work of any module. Called with the interpreter lock held, which keeps the
// interpreter's list of such functions from being written by two threads at once.
inline void RegisterExitWait() {
  if (ClaimExitWait()) Py_AtExit(&WaitAtExit);
}

// Counts the work from its start to its end, also when an exception or the interpreter's unwind
// leaves it. The count is libkv_process's: one for the process.
class WorkWithoutGil {
 public:
  WorkWithoutGil() { BeginWorkWithoutGil(); }
  ~WorkWithoutGil() { EndWorkWithoutGil(); }
  WorkWithoutGil(const WorkWithoutGil&) = delete;
  WorkWithoutGil& operator=(const WorkWithoutGil&) = delete;
};
}  // namespace detail

// True on a thread that the interpreter is ending (below). Such a thread has lost the lock for
// good, and the other daemon threads unwind at the same moment, also without it: what the frames
// release on the way out must touch neither Python objects nor state shared between threads.
// One mark per thread in the process (libkv_process), whichever module's code met the ending.
inline bool EndedByInterpreter() {
  return ThreadEndedByInterpreter();
}

// Calls `work()` without the interpreter lock and returns its result, with the lock held again.
// Needs the lock on entry. An exception of the work is raised again once the lock is back.
template <typename Work>
std::invoke_result_t<Work&> WithoutGil(Work&& work) {
  using Result = std::invoke_result_t<Work&>;
  static_assert(!std::is_reference_v<Result>, "the work must return a value, not a reference");
  using Slot = std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>>;
  Slot result{};
  std::exception_ptr error;
  detail::RegisterExitWait();
  PyThreadState* thread = PyEval_SaveThread();
  try {
    const detail::WorkWithoutGil counted;
    if constexpr (std::is_void_v<Result>) {
      work();
    } else {
      result.emplace(work());
    }
#if defined(__GLIBCXX__)
  } catch (abi::__forced_unwind&) {
    // The interpreter is ending this thread while the work waited for the lock: let it end,
    // without asking for the lock again.
    NoteThreadEndedByInterpreter();
    throw;
#endif
  } catch (...) {
    error = std::current_exception();
  }
#if defined(__GLIBCXX__)
  try {
    PyEval_RestoreThread(thread);
  } catch (abi::__forced_unwind&) {
    // Freeing the work's exception may need the lock (a Python error's does), which this
    // thread will never hold again: the exception is left unfreed.
    if (error) new std::exception_ptr(std::move(error));
    NoteThreadEndedByInterpreter();
    throw;
  }
#else
  PyEval_RestoreThread(thread);
#endif
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

// Calls `work()` without the interpreter lock from a destructor (a holder's deleter), which no
// exception and no unwind may leave. The work's own exceptions are dropped: the work must report
// what it has to report by itself. A thread that the interpreter ends while it asks for the lock
// back (a daemon thread at exit) cannot be unwound through the destructor, which would end the
// process: it is parked for good instead, holding nothing (no lock of ours, not the interpreter
// lock), and goes when the process ends, as every daemon thread then does. Needs the lock on entry.
template <typename Work>
void WithoutGilInDestructor(Work&& work) noexcept {
  detail::RegisterExitWait();
  PyThreadState* thread = PyEval_SaveThread();
  try {
    const detail::WorkWithoutGil counted;
    work();
#if defined(__GLIBCXX__)
  } catch (abi::__forced_unwind&) {
    // A callback of the work took the lock and was ended there: parked as below.
    NoteThreadEndedByInterpreter();
    for (;;) pause();
#endif
  } catch (...) {
  }
#if defined(__GLIBCXX__)
  try {
    PyEval_RestoreThread(thread);
  } catch (abi::__forced_unwind&) {
    // Leaving this handler without the unwind going on would abort; the unwind would abort at
    // the destructor. The thread waits here until the process ends.
    NoteThreadEndedByInterpreter();
    for (;;) pause();
  }
#else
  PyEval_RestoreThread(thread);
#endif
}

// PyGILState_Ensure for native code that may still run after the interpreter has ended (an engine
// callback, the error path of work done without the lock). Late in its shutdown the interpreter
// forgets every thread's state, and PyGILState_Ensure would then build a state on freed memory.
// A thread that finds the interpreter gone, with no state of its own, is ended instead, as the
// interpreter ends its daemon threads (pthread_exit). The thread that shuts the interpreter down
// keeps its state to the end and is never ended here.
inline PyGILState_STATE EnsureGil() {
  if (!Py_IsInitialized() && PyGILState_GetThisThreadState() == nullptr) {
    NoteThreadEndedByInterpreter();
    PyThread_exit_thread();
  }
  return PyGILState_Ensure();
}

}  // namespace kinevo::python

// A C library's part in the end of a process, for tests of the exit beside work of daemon threads:
// an exit handler that waits, as the OpenGL driver's does for its threads, one that says it ran,
// and text held in the buffer of a C stream until the process flushes it.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

unsigned exit_handler_seconds = 0;

void WaitingExitHandler() {
  sleep(exit_handler_seconds);
}

void SayingExitHandler() {
  constexpr char kText[] = "C exit handler ran\n";
  static_cast<void>(write(STDOUT_FILENO, kText, sizeof(kText) - 1));
}

}  // namespace

// Registers (once) an exit handler of the C library that sleeps `seconds` when it runs.
extern "C" __attribute__((visibility("default"))) void kv_test_add_waiting_exit_handler(
    unsigned seconds) {
  if (exit_handler_seconds == 0) atexit(&WaitingExitHandler);
  exit_handler_seconds = seconds;
}

// Writes `text` to the C library's stdout without flushing it: a pipe's stream holds it until the
// process flushes its streams.
extern "C" __attribute__((visibility("default"))) void kv_test_print_unflushed(const char* text) {
  fputs(text, stdout);
}

// Registers an exit handler of the C library that writes "C exit handler ran" to stdout.
extern "C" __attribute__((visibility("default"))) void kv_test_add_saying_exit_handler() {
  atexit(&SayingExitHandler);
}

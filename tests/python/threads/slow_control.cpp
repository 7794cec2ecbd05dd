// A control callback of plain native code for the engine's slot, for tests of work under way
// without the interpreter lock: each call takes 50 ms and appends one byte to the file named by
// KV_TEST_CONTROL_CALLS, so that what the calls did survives the process.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void kv_test_slow_control(const void* /*model*/,
                                                                            void* /*data*/) {
  usleep(50'000);
  const char* path = std::getenv("KV_TEST_CONTROL_CALLS");
  if (!path) return;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (fd < 0) return;
  static_cast<void>(write(fd, "c", 1));
  close(fd);
}

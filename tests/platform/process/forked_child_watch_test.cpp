// The bound of a forked test child: time it spends waiting on its display server counts as its
// own only while the server is asleep too.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/forked_child.h"

namespace {

using kinevo::testing::forked_child_detail::Watch;

pid_t ForkSleeping(int seconds) {
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    timespec rest{seconds, 0};
    while (nanosleep(&rest, &rest) != 0) {
    }
    _exit(0);
  }
  return pid;
}

void End(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Whether a child that sleeps 3 s counts as hung within an asleep bound of 1 s, while the lock file
// of its display names `server`.
bool HungBesideServer(pid_t server) {
  std::string display, lock_path;
  for (int number = 900; number < 1000 && display.empty(); ++number) {
    lock_path = "/tmp/.X" + std::to_string(number) + "-lock";
    const int fd = open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
    if (fd < 0) continue;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(server));
    const bool written = write(fd, text, length) == length;
    close(fd);
    if (written) display = ":" + std::to_string(number);
  }
  EXPECT_FALSE(display.empty()) << "no free display number";
  const pid_t child = ForkSleeping(3);
  Watch watch(child, 1.0, display.c_str());
  bool hung = false;
  while (waitpid(child, nullptr, WNOHANG) == 0) {
    if (watch.Hung()) {
      hung = true;
      End(child);
      break;
    }
    usleep(100 * 1000);
  }
  unlink(lock_path.c_str());
  return hung;
}

TEST(ForkedChildWatch, AChildWaitingOnItsDisplayIsAsleepOnlyWhileTheServerIs) {
  const pid_t held_off = ForkSleeping(3600);
  kill(held_off, SIGSTOP);  // as a busy machine keeps the server from a processor
  EXPECT_FALSE(HungBesideServer(held_off));
  End(held_off);

  const pid_t asleep = ForkSleeping(3600);
  EXPECT_TRUE(HungBesideServer(asleep));
  End(asleep);
}

}  // namespace

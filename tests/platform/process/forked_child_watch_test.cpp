// The bound of a forked test child: time it spends waiting on its display server counts as its
// own only while the server is asleep too.
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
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

// A stand-in for a display server: listens on the socket of display `number` (in the abstract
// namespace, so no file is left behind) and sleeps. 0 when that display is taken.
pid_t ForkServer(int number) {
  int ready[2];
  if (pipe(ready) != 0) return 0;
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A session of its own, as every process a test stops: when an exit leaves a process group
    // without a parent in its session (the shell that started the run in the background ends),
    // the kernel hangs up every process of that group if one of them is stopped.
    setsid();
    close(ready[0]);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                     "/tmp/.X11-unix/X%d", number);
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool listening =
        bind(server, reinterpret_cast<const sockaddr*>(&address),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length)) == 0 &&
        listen(server, 4) == 0;
    const char answer = listening ? 'y' : 'n';
    (void)!write(ready[1], &answer, 1);
    if (!listening) _exit(0);
    for (;;) pause();
  }
  close(ready[1]);
  char answer = 'n';
  const bool listening = pid > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
  close(ready[0]);
  if (pid > 0 && !listening) End(pid);
  return listening ? pid : 0;
}

// Whether a child that sleeps 3 s counts as hung within an asleep bound of 1 s while the server of
// its display is stopped from outside (as a busy machine keeps it from a processor) or asleep.
bool HungBesideServer(bool server_stopped) {
  pid_t server = 0;
  int number = 900;
  for (; number < 1000 && server == 0; ++number) server = ForkServer(number);
  EXPECT_NE(server, 0) << "no free display number";
  if (server == 0) return false;
  EXPECT_EQ(getsid(server), server);
  if (server_stopped) kill(server, SIGSTOP);
  const std::string display = ":" + std::to_string(number - 1);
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
  End(server);
  return hung;
}

TEST(ForkedChildWatch, AChildWaitingOnItsDisplayIsAsleepOnlyWhileTheServerIs) {
  EXPECT_FALSE(HungBesideServer(/*server_stopped=*/true));
  EXPECT_TRUE(HungBesideServer(/*server_stopped=*/false));
}

}  // namespace

namespace {

// A child whose thread is kept waiting for a processor (at the lowest priority, on the one
// processor a busy process of its own holds) for its 0.05 s of work while that process spins:
// within a processor-time bound of 1 s, it is not hung.
TEST(ForkedChildWatch, TimeUsedWhileAThreadWaitsForAProcessorIsNotTheChilds) {
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    cpu_set_t one;
    CPU_ZERO(&one);
    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    sched_setaffinity(0, sizeof one, &one);
    const pid_t spinner = fork();
    if (spinner == 0) {
      for (;;) {
      }
    }
    setpriority(PRIO_PROCESS, 0, 19);
    timespec start{}, now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    do {
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    } while ((now.tv_sec - start.tv_sec) * 1e9 + (now.tv_nsec - start.tv_nsec) < 0.05e9);
    kill(spinner, SIGKILL);
    waitpid(spinner, nullptr, 0);
    _exit(0);
  }
  Watch watch(child, 60.0, nullptr, /*cpu_seconds=*/1.0);
  bool hung = false;
  while (waitpid(child, nullptr, WNOHANG) == 0) {
    if (watch.Hung()) {
      hung = true;
      kinevo::testing::forked_child_detail::KillTree(child);
      waitpid(child, nullptr, 0);
      break;
    }
    usleep(100 * 1000);
  }
  EXPECT_FALSE(hung);
}

}  // namespace

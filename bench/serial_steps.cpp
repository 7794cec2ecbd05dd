// The C serial loops of bench/batch_steps.py: simulations of one shared model stepped one after
// the other with nothing in between, one loop per CPU, each pinned to its CPU. Their summed rate
// is the most the machine gives the batch on those CPUs at that moment.
#include <pthread.h>
#include <sched.h>

#include <kinevo/kinevo.h>

#include <chrono>
#include <latch>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool PinToCpu(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

// One loop: pins itself, makes its data there, steps them once, waits for the others, then counts
// steps per second for about `seconds`. 0 when it cannot pin itself or make the data.
double PinnedLoop(const kvModel* m, int nsim, int nstep, double seconds, int cpu,
                  std::latch& start_line) {
  const bool pinned = PinToCpu(cpu);
  std::vector<kvData*> datas;
  for (int i = 0; pinned && i < nsim; i++) {
    kvData* d = kv_makeData(m);
    if (!d) break;
    datas.push_back(d);
  }
  const bool ready = pinned && int(datas.size()) == nsim;
  auto round = [&] {
    for (kvData* d : datas) {
      for (int k = 0; k < nstep; k++) kv_step(m, d);
    }
  };
  if (ready) round();            // warm up: caches and first-step allocations
  start_line.arrive_and_wait();  // every loop runs at the same time
  double rate = 0;
  if (ready) {
    const Clock::time_point start = Clock::now();
    long long rounds = 0;
    double elapsed = 0;
    while (elapsed < seconds) {
      round();
      rounds++;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    rate = double(rounds) * nsim * nstep / elapsed;
  }
  for (kvData* d : datas) kv_deleteData(d);
  return rate;
}

}  // namespace

extern "C" {

// Runs one loop per CPU in cpus[0, ncpu) at the same time, each stepping nsim simulations of m
// nstep times per round; rates[i] gets the steps per second of the loop on cpus[i]. Returns 0, or
// -1 when an argument is bad, a thread cannot start or a loop could not pin itself or make its
// data.
KV_API int kvbench_pinnedSerialRates(const kvModel* m, int nsim, int nstep, double seconds,
                                     const int* cpus, int ncpu, double* rates) {
  if (!m || nsim < 1 || nstep < 1 || !cpus || ncpu < 1 || !rates) return -1;
  std::latch start_line(ncpu);
  std::vector<std::thread> loops;
  try {
    loops.reserve(size_t(ncpu));
    for (int i = 0; i < ncpu; i++) {
      loops.emplace_back([=, &start_line] {
        rates[i] = PinnedLoop(m, nsim, nstep, seconds, cpus[i], start_line);
      });
    }
  } catch (...) {
    // The loops already running wait for the missing ones: stand in for them.
    start_line.count_down(ncpu - std::ptrdiff_t(loops.size()));
    for (auto& loop : loops) loop.join();
    return -1;
  }
  for (auto& loop : loops) loop.join();
  for (int i = 0; i < ncpu; i++) {
    if (rates[i] <= 0) return -1;
  }
  return 0;
}

}  // extern "C"

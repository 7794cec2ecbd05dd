// The C serial loop of bench/batch_steps.py: nsim simulations of one shared model stepped one
// after the other, the reference that the batch's workers are measured against.
#include <kinevo/kinevo.h>

#include <chrono>
#include <vector>

extern "C" {

// Steps per second of nsim simulations of m, each stepped nstep times per round, timed over
// rounds for about `seconds` after one warm-up round. 0 when the data cannot be made.
KV_API double kvbench_serialRate(const kvModel* m, int nsim, int nstep, double seconds) {
  if (!m || nsim < 1 || nstep < 1) return 0;
  std::vector<kvData*> datas;
  for (int i = 0; i < nsim; i++) {
    kvData* d = kv_makeData(m);
    if (!d) break;
    datas.push_back(d);
  }
  double rate = 0;
  if (int(datas.size()) == nsim) {
    auto round = [&] {
      for (kvData* d : datas) {
        for (int k = 0; k < nstep; k++) kv_step(m, d);
      }
    };
    round();
    using Clock = std::chrono::steady_clock;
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

}  // extern "C"

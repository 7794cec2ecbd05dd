"""Who had the cores of a busy test run (bench/busy_test_run.sh): samples, every 10 s, the
processor time of the process that keeps the cores busy and each core's own times, and tells for a
stretch of the run how many cores went to that process, to processes at a raised nice value, to
the rest, and how many were idle. The shares are of the cores' own times: "rest" is the run's
other processes and any other process the machine ran on those cores.

    python3 bench/core_shares.py sample PID CORES OUT     (CORES as taskset takes them: 4,5 or 4-5)
"""
import os
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_list(text):
    """The core numbers of a list such as "0,2-3"."""
    cores = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores.extend(range(int(first), int(last or first) + 1))
    return cores


def sample(pid, cores, out, period=10.0):
    """Appends "<seconds> <pid's ticks> <user> <nice> <system> <idle>" (the cores' ticks summed)
    to `out` every `period` seconds while `pid` lives."""
    start = time.monotonic()
    names = {f"cpu{n}" for n in cpu_list(cores)}
    while True:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            return
        spent = int(fields[11]) + int(fields[12])
        totals = [0, 0, 0, 0]
        with open("/proc/stat") as f:
            for line in f:
                name, *ticks = line.split()
                if name in names:
                    user, nice, system, idle, iowait = map(int, ticks[:5])
                    for i, value in enumerate((user, nice, system, idle + iowait)):
                        totals[i] += value
        with open(out, "a") as f:
            f.write(f"{time.monotonic() - start:.0f} {spent} {' '.join(map(str, totals))}\n")
        time.sleep(period)


def read(path):
    """[(seconds, busy process's ticks, user, nice, system, idle)] of a sample file."""
    with open(path) as f:
        return [tuple(map(float, line.split())) for line in f if len(line.split()) == 6]


def shares(samples, begin, end):
    """(busy process, niced, rest, idle) in cores, averaged over the samples from
    `begin` to `end` seconds; None when fewer than two samples fall there."""
    inside = [s for s in samples if begin <= s[0] <= end]
    if len(inside) < 2:
        return None
    first, last = inside[0], inside[-1]
    seconds = (last[0] - first[0]) * TICKS
    spin, user, nice, system, idle = ((b - a) / seconds for a, b in zip(first[1:], last[1:]))
    return spin, nice, user + system - spin, idle


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] != "sample":
        sys.exit(__doc__)
    sample(int(sys.argv[2]), sys.argv[3], sys.argv[4])

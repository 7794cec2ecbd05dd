"""What each stage of a `scripts/test` run took: reads the run's output (a file, or standard
input) and prints, for each line the script prints as a stage begins or a background stage ends
("test: [<seconds>s] <what>"), its time since the run began and the time to the next such line, in
minutes. Given the samples bench/busy_test_run.sh took of the run's cores (bench/core_shares.py),
it prints too how many cores, on average until the next line, went to the spinning process, to
processes at a raised nice value, to the rest, and how many were idle.

    python3 bench/test_run_stages.py run.log [run.cores]"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import core_shares  # noqa: E402

LINE = re.compile(r"^test: \[(\d+)s\] (.*)$")


def stages(lines):
    """[(seconds since the start, what)] of the stage lines, in order."""
    return [(int(m.group(1)), m.group(2)) for m in map(LINE.match, lines) if m]


def main(argv):
    with (open(argv[1], errors="replace") if len(argv) > 1 else sys.stdin) as f:
        found = stages(line.rstrip("\n") for line in f)
    samples = core_shares.read(argv[2]) if len(argv) > 2 and os.path.exists(argv[2]) else None
    columns = " spin niced  rest  idle" if samples else ""
    print(f"{'at':>6s} {'until next':>10s}{columns}  stage (minutes; cores)")
    for (at, what), following in zip(found, found[1:] + [None]):
        until = "" if following is None else f"{(following[0] - at) / 60:10.1f}"
        cores = ""
        if samples:
            shares = following and core_shares.shares(samples, at, following[0])
            cores = "".join(f"{c:6.2f}" for c in shares) if shares else " " * 24
        print(f"{at / 60:6.1f} {until:>10s}{cores}  {what[:90]}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

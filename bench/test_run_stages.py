"""What each stage of a `scripts/test` run took: reads the run's output (a file, or standard
input) and prints, for each line the script prints as a stage begins or a background stage ends
("test: [<seconds>s] <what>"), its time since the run began and the time to the next such line, in
minutes.

    python3 bench/test_run_stages.py run.log"""
import re
import sys

LINE = re.compile(r"^test: \[(\d+)s\] (.*)$")


def stages(lines):
    """[(seconds since the start, what)] of the stage lines, in order."""
    return [(int(m.group(1)), m.group(2)) for m in map(LINE.match, lines) if m]


def main(argv):
    with (open(argv[1], errors="replace") if len(argv) > 1 else sys.stdin) as f:
        found = stages(line.rstrip("\n") for line in f)
    print(f"{'at':>6s} {'until next':>10s}  stage (minutes)")
    for (at, what), following in zip(found, found[1:] + [None]):
        until = "" if following is None else f"{(following[0] - at) / 60:10.1f}"
        print(f"{at / 60:6.1f} {until:>10s}  {what[:90]}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

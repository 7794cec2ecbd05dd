"""The C++ tests are bounded as the Python tests' children are: by their own processor time and
time asleep (tests/run_within_bounds.py, child_bounds), never by the wall clock, which a loaded
machine stretches without a fault of the test."""
import json
import os
import re
import signal
import subprocess
from pathlib import Path

import pytest

import child_bounds
import process_ends

ROOT = Path(__file__).resolve().parents[3]
RUNNER = ROOT / "tests" / "run_within_bounds.py"


def test_every_cpp_test_runs_within_bounds_without_a_wall_clock_limit():
    build = os.environ.get("KV_BUILD_DIR", str(ROOT / "build"))
    listing = process_ends.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                               capture_output=True, text=True, check=True)
    tests = json.loads(listing.stdout)["tests"]
    assert tests
    unbounded = [test["name"] for test in tests
                 if Path(test["command"][0]) != RUNNER
                 or any(p["name"] == "TIMEOUT" for p in test.get("properties", []))]
    assert unbounded == []
    # Nor does a script that runs them give ctest a limit of its own.
    for script in ("run-tests", "run-sanitized-tests"):
        for line in (ROOT / "scripts" / script).read_text().splitlines():
            assert not ("ctest" in line and "--timeout" in line), f"{script}: {line.strip()}"


@pytest.mark.parametrize("program, status, said", [
    ("exit 7", 7, ""),
    ("kill -SEGV $$", 1, "ended by SIGSEGV"),
])
def test_the_runner_passes_the_status_on_and_fails_a_death_by_a_signal(program, status, said):
    done = process_ends.run([str(RUNNER), "/bin/sh", "-c", program], capture_output=True,
                            text=True)
    assert done.returncode == status
    assert said in done.stderr


def test_a_runner_that_is_ended_ends_what_its_program_started():
    # ctest ends a runner whose run it gives up; the test binary's children must not live on.
    runner = process_ends.start([str(RUNNER), "/bin/sh", "-c", "sleep 1000 & echo $!; wait"],
                                stdout=subprocess.PIPE, text=True)
    try:
        sleeper = int(runner.stdout.readline())
        runner.send_signal(signal.SIGTERM)
        assert process_ends.finish(runner)[0] == 128 + signal.SIGTERM
        gone = child_bounds.wait_until(lambda: _gone(sleeper), child_bounds.Watch(os.getpid()))
        assert gone, f"process {sleeper} outlived the runner"
    finally:
        if runner.poll() is None:
            runner.kill()
            runner.wait()


def _gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return re.search(r"\) ([A-Z])", f.read()).group(1) in "ZX"
    except OSError:
        return True

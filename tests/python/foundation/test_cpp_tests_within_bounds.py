"""The C++ tests are bounded as the Python tests' children are: by their own processor time and
time asleep (tests/run_within_bounds.py, child_bounds), never by the wall clock, which a loaded
machine stretches without a fault of the test."""
import json
import os
import signal
import subprocess
import uuid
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


# SIGKILL: a signal that the sanitizer runtime, preloaded in the sanitizer run, cannot catch and
# report as a crash of its own.
@pytest.mark.parametrize("program, status, said", [
    ("exit 7", 7, ""),
    ("kill -KILL $$", 1, "ended by SIGKILL"),
])
def test_the_runner_passes_the_status_on_and_fails_a_death_by_a_signal(program, status, said):
    done = process_ends.run([str(RUNNER), "/bin/sh", "-c", program], capture_output=True,
                            text=True)
    assert done.returncode == status
    assert said in done.stderr


# When ctest ends a runner (a run given up), the program's processes must not live on, whatever
# the runner was doing: starting, before the program ran, or waiting for it.
@pytest.mark.parametrize("moment", ["at once", "as the program starts", "once it runs"])
def test_a_runner_ended_at_any_moment_leaves_nothing_of_its_program(moment):
    marker = uuid.uuid4().hex
    env = dict(os.environ, KV_RUNNER_TEST=marker)
    for _ in range(1 if moment == "at once" else 10):
        runner = process_ends.start([str(RUNNER), "/bin/sh", "-c", "sleep 1000 & wait"], env=env,
                                    stdout=subprocess.DEVNULL)
        try:
            watch = child_bounds.Watch(runner.pid)
            if moment == "as the program starts":
                child_bounds.wait_until(lambda: child_bounds.children(runner.pid), watch)
            elif moment == "once it runs":
                child_bounds.wait_until(lambda: any(_command(p) == "sleep" for p in _marked(marker)),
                                        watch)
            runner.send_signal(signal.SIGTERM)
            # Ended by the signal itself only when it came before the runner set its handlers.
            assert process_ends.finish(runner, expect_signal=signal.SIGTERM)[0] in (
                128 + signal.SIGTERM, -signal.SIGTERM)
            left = child_bounds.wait_in_this_process(lambda: not _marked(marker))
            assert left, f"processes outlived the runner: {_marked(marker)}"
        finally:
            if runner.poll() is None:
                runner.kill()
                runner.wait()
            for pid in _marked(marker):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass


def _marked(marker):
    """The live processes started with KV_RUNNER_TEST=marker (zombies have no environment)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if f"KV_RUNNER_TEST={marker}".encode() in f.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                pass
    return found


def _command(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return None

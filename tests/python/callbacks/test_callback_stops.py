"""Ctrl-C and sys.exit() inside a callback, in child interpreters: a real SIGINT that arrives while
the callback runs reaches the caller as KeyboardInterrupt, with the data as an error leaves it, and
sys.exit(7) ends the process with status 7. Each shape holds on every one of 20 runs."""

import subprocess

import pytest

import process_ends

RUNS = 20

SIGINT_CHILD = """
import math, os, signal, sys, threading, time
import kinevo
from kinevo._studio import sim

# Ctrl-C as an interactive program gets it, also when the tests run where SIGINT is ignored (a
# test run started in the background): the child inherits that, and the signal would never come.
signal.signal(signal.SIGINT, signal.default_int_handler)
model = kinevo.load_model("sample")
DELIVERY, WAY, RUNS = sys.argv[1], sys.argv[2], int(sys.argv[3])
FAILING_CALL = 3  # the control callback's call in which the step ends


def stepped(behaviour):
    \"\"\"Data after a call whose callback does `behaviour` on its FAILING_CALL-th call, and what
    the call raised.\"\"\"
    data = kinevo.KvData(model)
    calls = []

    def control(m, d):
        calls.append(1)
        d.ctrl[:] = 0.5
        if len(calls) == FAILING_CALL:
            behaviour()

    control_object = sim.StepControl()
    kinevo.set_kvcb_control(control)
    try:
        if WAY == "step":
            kinevo.step(model, data, 10)
        else:
            while True:
                control_object.advance(model, data)
    except BaseException as e:  # noqa: BLE001 - looked at by the caller
        return data, e
    finally:
        kinevo.set_kvcb_control(None)
    return data, None


def wait_for_the_signal():
    # Unbounded by design: the signal ends the wait. The test's timeout ends a child it misses.
    while True:
        time.sleep(0.005)


def interrupt():
    if DELIVERY == "kill":
        os.kill(os.getpid(), signal.SIGINT)
    else:  # a timer thread sends it while the callback waits
        threading.Timer(0.02, os.kill, (os.getpid(), signal.SIGINT)).start()
    wait_for_the_signal()


def fail():
    raise RuntimeError("an ordinary failure")


def fields(data):
    return [list(getattr(data, name)) for name in ("qpos", "qvel", "act", "ctrl", "qacc")] + \\
        [data.time]


for run in range(RUNS):
    interrupted, error = stepped(interrupt)
    if type(error) is not KeyboardInterrupt:
        print(f"run {run}: {error!r} with cause {getattr(error, '__cause__', None)!r}")
        sys.exit(1)
    names = []
    tb = error.__traceback__
    while tb is not None:
        names.append(tb.tb_frame.f_code.co_name)
        tb = tb.tb_next
    if "control" not in names:
        print(f"run {run}: the traceback misses the callback: {names}")
        sys.exit(1)
    failed, failure = stepped(fail)
    if type(failure) is not kinevo.EngineError:
        print(f"run {run}: the ordinary failure gave {failure!r}")
        sys.exit(1)
    if fields(interrupted) != fields(failed):
        print(f"run {run}: the interrupted data differs from the failed data")
        sys.exit(1)
    kinevo.step(model, interrupted, 5)
    if not all(math.isfinite(v) for v in interrupted.qpos):
        print(f"run {run}: the interrupted data does not step on")
        sys.exit(1)
print("RUNS OK", RUNS)
"""

EXIT_CHILD = """
import sys
import kinevo
from kinevo._studio import sim

model = kinevo.load_model("sample")
data = kinevo.KvData(model)
control = sim.StepControl()
kinevo.set_kvcb_control(lambda m, d: sys.exit(7))
try:
    if sys.argv[1] == "step":
        kinevo.step(model, data, 10)
    else:
        control.advance(model, data)
except Exception as e:  # noqa: BLE001 - SystemExit is no Exception and passes
    print(f"caught {e!r}")
print("the exit did not end the program")
"""


def child_argv(code, *args):
    return ["/usr/bin/python3", "-c", code, *map(str, args)]


@pytest.mark.parametrize("delivery", ["kill", "timer thread"])
@pytest.mark.parametrize("way", ["step", "advance"])
def test_a_sigint_during_a_callback_raises_keyboard_interrupt(way, delivery):
    proc = process_ends.run(child_argv(SIGINT_CHILD, delivery, way, RUNS), capture_output=True,
                            text=True)
    assert (proc.returncode, proc.stdout.strip()) == (0, f"RUNS OK {RUNS}"), proc.stderr


@pytest.mark.parametrize("way", ["step", "advance"])
def test_sys_exit_in_a_callback_gives_the_process_its_status(way):
    procs = [process_ends.start(child_argv(EXIT_CHILD, way), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True) for _ in range(RUNS)]
    outcomes = []
    try:
        for proc in procs:
            outcomes.append(process_ends.finish(proc))
    finally:
        for proc in procs:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    assert outcomes == [(7, "", "")] * RUNS

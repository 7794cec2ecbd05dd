"""The program shapes of the hostile harness (hostile_shapes): threads, interpreter exit, fork(),
a worker beside the frames, and callbacks that fail. Every run must end as a sound program ends."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import hostile_shapes  # noqa: E402


def test_the_runner_tells_deaths_hangs_and_wrong_outcomes_apart():
    ops = ["ok", "segv", "hang", "wrong", "status"]
    runs = [hostile_shapes.Run("!" + op, op, {}, timeout=5) for op in ops]
    runs.append(hostile_shapes.Run("!status", "expected", {}, timeout=5,
                                   expect_rc=hostile_shapes.EXIT_STATUS))
    outcomes = hostile_shapes.ShapeRunner(3).run_all(runs)
    assert {o.run.label: o.how for o in outcomes} == {
        "ok": "ok", "segv": "death", "hang": "hang", "wrong": "wrong", "status": "death",
        "expected": "ok"}


def test_a_run_bounded_by_the_childs_time_tells_spinning_and_waiting_from_a_busy_machine():
    # Bounds of 2 s: a child that spins uses them up as processor time, one that sleeps as time
    # asleep; a child held off the processor for 4 s (stopped from outside, as a loaded machine
    # keeps it waiting for a processor) used neither and ends soundly, and so does one whose
    # process waits seconds for a processor while another process of it spins.
    runs = [hostile_shapes.Run("!" + op, op, {}, timeout=2, expect_rc=rc, cpu_seconds=2)
            for op, rc in (("spin", 0), ("hang", 0), ("held-off", hostile_shapes.EXIT_STATUS),
                           ("starved", hostile_shapes.EXIT_STATUS),
                           ("status", hostile_shapes.EXIT_STATUS))]
    outcomes = hostile_shapes.ShapeRunner(5).run_all(runs)
    found = {o.run.label: o for o in outcomes}
    assert {label: o.how for label, o in found.items()} == {
        "spin": "hang", "hang": "hang", "held-off": "ok", "starved": "ok", "status": "ok"}, found
    assert "s of processor time without ending" in found["spin"].detail
    assert "with every thread asleep" in found["hang"].detail
    assert found["held-off"].seconds > 4  # past its bound on the wall clock


def test_every_shape_ends_soundly(capsys):
    runs = hostile_shapes.make_runs()
    assert {r.shape for r in runs} | set(hostile_shapes.left_out()) == set(hostile_shapes.SHAPES)
    outcomes = hostile_shapes.ShapeRunner(hostile_shapes.default_jobs()).run_all(runs)
    with capsys.disabled():
        hostile_shapes.report(outcomes)
    failing = [o for o in outcomes if o.how != "ok"]
    assert not failing, "\n".join(f"{o.run.shape}: {o.run.label} -> {o.how}: {o.detail}"
                                  for o in failing)

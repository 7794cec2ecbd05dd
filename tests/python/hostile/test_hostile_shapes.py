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


def test_every_shape_ends_soundly(capsys):
    runs = hostile_shapes.make_runs()
    assert {r.shape for r in runs} == set(hostile_shapes.SHAPES)
    jobs = int(os.environ.get("KV_HOSTILE_JOBS", max(1, (os.cpu_count() or 2) // 2)))
    outcomes = hostile_shapes.ShapeRunner(jobs).run_all(runs)
    with capsys.disabled():
        hostile_shapes.report(outcomes)
    failing = [o for o in outcomes if o.how != "ok"]
    assert not failing, "\n".join(f"{o.run.shape}: {o.run.label} -> {o.how}: {o.detail}"
                                  for o in failing)

"""The fork-beside-first-batch shape: in a fresh interpreter, a thread makes and steps the
process's first `Batch` (persistent workers or per-call ones) while the main thread forks, again
and again until that batch has stepped. Some fork falls inside the library's first use of its
process-wide state; each child makes and steps a batch of its own and must end (never hang:
child_bounds)."""
import os
import threading
import time

import process_ends
from hostile_shapes import Run, _wait_child, _wrong

MIN_CHILDREN = 6
MAX_CHILDREN = 20


def runs_fork_first_batch(listing, scale):
    count = max(1, round(5 * scale))
    return [Run("fork-first-batch", f"{kind} #{i}", dict(persistent=kind == "persistent"),
                timeout=240)
            for kind in ("persistent", "per-call") for i in range(count)]


def child_fork_first_batch(p):
    import kinevo
    from kinevo._batch import Batch

    model = kinevo.load_model("sample")
    stepped = []

    def first_batch():
        stepped.append(Batch(model, 4, nthread=2, persistent=p["persistent"]).step(nstep=2))

    maker = threading.Thread(target=first_batch)
    children = []
    maker.start()
    try:
        while len(children) < MIN_CHILDREN or (not stepped and len(children) < MAX_CHILDREN):
            pid = process_ends.fork()
            if pid == 0:
                code = 6  # the child raised
                try:
                    batch = Batch(model, 4, nthread=2, persistent=p["persistent"])
                    code = 0 if batch.step(nstep=2) == 0 else 5
                finally:
                    os._exit(code)
            children.append(pid)
            time.sleep(0.0005)
    finally:
        maker.join()
    ends = [_wait_child(pid) for pid in children]
    if stepped != [0]:
        _wrong(f"the first batch stepped {stepped}")
    bad = [how for how in ends if how != "exit(0)"]
    if bad:
        _wrong(f"children forked beside the first batch ended {bad} ({len(ends)} forks)")

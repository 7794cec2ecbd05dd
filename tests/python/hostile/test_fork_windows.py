"""Forks beside SDL's start and end, and beside a Window or a render Context waiting on a display
that never answers (the harness's fork-beside-first-window, fork-beside-window-churn and
fork-beside-silent-display shapes, one child interpreter per case, each within child_bounds'
bounds): every forked child's Window (and beside the silent display its render Context) works or is
refused at once with the documented error, no child hangs, and the parent lives on."""
import json
import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import hostile_shapes  # noqa: E402
import hostile_shapes_fork_windows as shapes  # noqa: E402

# A fork beside the first Window met SDL's start half made in about half of the fresh processes
# before the fork waited for it; five delays from 0 to 0.1 s.
FIRST_WINDOW_DELAYS = [shapes.LONGEST_FORK_DELAY * i / 4 for i in range(5)]
CASES = ([("fork-beside-first-window", {"delay": delay}) for delay in FIRST_WINDOW_DELAYS]
         + [("fork-beside-window-churn", {"children": shapes.CHURN_CHILDREN})]
         + [("fork-beside-silent-display", {"waiting": waiting})
            for waiting in ("Window", "Context")])


@pytest.mark.parametrize("shape, params", CASES, ids=[
    f"{shape}-{json.dumps(params)}" for shape, params in CASES])
def test_a_child_forked_beside_sdls_start_or_end_works_or_is_refused_and_the_parent_lives(
        shape, params, tmp_path):
    status, output = hostile_shapes.run_one_child(shape, params, tmp_path)
    assert status == 0 and "WRONG" not in output, output

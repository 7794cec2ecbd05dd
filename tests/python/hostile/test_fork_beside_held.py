"""A child forked while another thread of its parent holds a Dear ImGui frame, the windows' turn, a
Dear ImGui context or a batch call makes and uses an object of each kind (the harness's
fork-beside-held shape, one child interpreter per case, each with a time limit)."""
import json
import os
import signal
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import hostile_shapes_fork_held  # noqa: E402

LIMIT = 150  # seconds; the child waits at most CHILD_SECONDS for its own forked child


@pytest.mark.parametrize("holder", hostile_shapes_fork_held.HOLDERS)
def test_a_child_forked_beside_held_state_makes_and_uses_each_kind(holder, tmp_path):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    child = subprocess.Popen(
        ["/usr/bin/python3", os.path.join(HERE, "hostile_shapes.py"), "--child",
         "fork-beside-held", json.dumps({"holder": holder})],
        cwd=tmp_path, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
        start_new_session=True)
    try:
        output, _ = child.communicate(timeout=LIMIT)
    finally:
        if child.poll() is None:
            os.killpg(child.pid, signal.SIGKILL)
            child.communicate()
    assert child.returncode == 0 and "WRONG" not in output, output

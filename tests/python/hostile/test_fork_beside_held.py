"""A child forked while another thread of its parent holds a Dear ImGui frame, the windows' turn, a
Dear ImGui context or a batch call makes and uses an object of each kind (the harness's
fork-beside-held shape, one child interpreter per case, each within child_bounds' bounds)."""
import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import hostile_shapes  # noqa: E402
import hostile_shapes_fork_held  # noqa: E402


@pytest.mark.parametrize("holder", hostile_shapes_fork_held.HOLDERS)
def test_a_child_forked_beside_held_state_makes_and_uses_each_kind(holder, tmp_path):
    status, output = hostile_shapes.run_one_child(
        "fork-beside-held", {"holder": holder}, tmp_path)
    assert status == 0 and "WRONG" not in output, output

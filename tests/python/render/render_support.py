"""Helpers of the `_render_filament` tests."""
import os
import sys
import textwrap

import child_bounds


def run_child(code, env=None):
    """Runs `code` in a fresh interpreter with the test paths and `env` added to the environment,
    within child_bounds' bounds; returns (exit code, output)."""
    env = {**os.environ, **(env or {})}
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    proc = child_bounds.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                            capture_output=True, text=True)
    return proc.returncode, proc.stdout + proc.stderr

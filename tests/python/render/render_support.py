"""Helpers of the `_render_filament` tests."""
import os
import sys
import textwrap

import process_ends


def run_child(code, env=None):
    """Runs `code` in a fresh interpreter with the test paths and `env` added to the environment;
    returns (exit code, output)."""
    env = {**os.environ, **(env or {})}
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    proc = process_ends.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        env=env, capture_output=True, text=True,
    )
    return proc.returncode, proc.stdout + proc.stderr

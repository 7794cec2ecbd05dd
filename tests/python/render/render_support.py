"""Helpers of the `_render_filament` tests."""
import os
import subprocess
import sys
import textwrap


def run_child(code):
    """Runs `code` in a fresh interpreter with the test paths; returns (exit code, output)."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    proc = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        env=env, capture_output=True, text=True, timeout=120,
    )
    return proc.returncode, proc.stdout + proc.stderr

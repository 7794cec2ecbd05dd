"""A child made by fork() makes its render contexts without Mesa's on-disk shader cache, whose
low-priority writer threads a context's end joins, unless the program chose for itself. Runs in
a child interpreter, whose forked child is waited for with a time limit."""
import os
import subprocess
import sys

import pytest

from forked_children import FORK, forked_outcomes

CODE = FORK + """
import ctypes
import glob
import os
from kinevo import _studio

rf = _studio._render_filament


def cache_threads():
    names = [open(t + "/comm").read() for t in glob.glob(f"/proc/{os.getpid()}/task/*")]
    return sum("disk$" in name for name in names)


def child():
    getenv = ctypes.CDLL(None).getenv
    getenv.restype = ctypes.c_char_p
    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    print("setting", getenv(b"MESA_SHADER_CACHE_DISABLE"), "writers", cache_threads(), flush=True)
    del ctx


in_forked_child("child", child)
"""


@pytest.mark.parametrize("chosen, setting, writers", [
    (None, "b'true'", "0"),
    ("false", "b'false'", None),  # kept; whether Mesa then writes depends on its build
])
def test_a_forked_childs_contexts_have_no_shader_cache_writers(chosen, setting, writers):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    env.pop("MESA_SHADER_CACHE_DISABLE", None)
    if chosen is not None:
        env["MESA_SHADER_CACHE_DISABLE"] = chosen
    result = subprocess.run([sys.executable, "-c", CODE], env=env, capture_output=True,
                            text=True, timeout=240)
    out = result.stdout + result.stderr
    assert result.returncode == 0 and forked_outcomes(out) == {"child": 0}, out
    line = next(line.split() for line in result.stdout.splitlines()
                if line.startswith("setting"))
    assert line[1] == setting, out
    if writers is not None:
        assert line[3] == writers, out

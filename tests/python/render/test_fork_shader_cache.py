"""A child made by fork() makes its render contexts as its parent does, with Mesa's on-disk shader
cache (a first render without it costs several times as much): the fork leaves the cache setting
alone. Runs in a child interpreter, whose forked child is waited for within the bounds of
child_bounds."""
import os
import sys

from forked_children import FORK, forked_outcomes
import process_ends

CODE = FORK + """
import ctypes
import glob
import os
from kinevo import _studio

rf = _studio._render_filament
getenv = ctypes.CDLL(None).getenv
getenv.restype = ctypes.c_char_p


def report(who):
    names = [open(t + "/comm").read() for t in glob.glob(f"/proc/{os.getpid()}/task/*")]
    writers = sum("disk$" in name for name in names)
    print(who, "setting", getenv(b"MESA_SHADER_CACHE_DISABLE"), "writers", writers, flush=True)


parent_context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
report("parent")


def child():
    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    report("child")
    del ctx


in_forked_child("child", child)
"""


def test_a_forked_childs_contexts_keep_the_shader_cache_of_the_parents():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    env.pop("MESA_SHADER_CACHE_DISABLE", None)
    result = process_ends.run([sys.executable, "-c", CODE], env=env, capture_output=True,
                              text=True)
    out = result.stdout + result.stderr
    assert result.returncode == 0 and forked_outcomes(out) == {"child": 0}, out
    found = {words[0]: (words[2], int(words[4]) > 0)
             for words in map(str.split, result.stdout.splitlines())
             if words[:1] in (["parent"], ["child"])}
    # The variable stays unset, and the child's context has cache writers where the parent's has
    # (none where Mesa's build keeps the cache off).
    assert found["child"] == found["parent"] and found["child"][0] == "None", out

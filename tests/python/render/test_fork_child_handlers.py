"""What a child made by fork() runs before its first line: the child fork handlers of the package's
libraries. glibc gives the child none of its parent's other threads and none of the locks they
held, its environment lock included (it resets only its own allocator's and loader's): a handler
that takes a lock, waits, changes the environment or makes a thread's storage for the first time
may wait forever in a child forked beside another thread. A preloaded library records what each
child handler calls; children forked from the main thread and from a new thread (which has not
used the libraries yet), before and after the parent's first Context, report it, then make a
Context, render once and report whether anything in them changed the environment through the C
library. The parent's environment is the same after each fork as before it, and so is the child's
until its first Context: only a process's own first Context sets the variable the driver needs,
and a child's finds it set, or puts it in place without setenv. Runs in a child
interpreter, whose forked children are waited for within child_bounds' bounds."""
import json
import os
import sys

from forked_children import FORK, forked_outcomes
import process_ends

CODE = FORK + """
import ctypes
import json
import os
import sys
import threading

import numpy as np  # its import changes the environment: made before the forks
import kinevo
from kinevo import _batch, _studio  # noqa: F401 - every library's handlers registered

rf = _studio._render_filament
shim = ctypes.CDLL(sys.argv[1])
getenv = ctypes.CDLL(None).getenv
getenv.restype = ctypes.c_char_p
OVERRIDE = b"MESA_EXTENSION_OVERRIDE"
ours = os.path.dirname(os.path.abspath(kinevo.__file__))


def render_once(context):
    scene = context.create_scene(rf.SceneParams())
    camera = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                       frustum_top=0.5, frustum_near=1, frustum_far=100)
    target = context.create_render_target(rf.RenderTargetConfig(16, 16))
    pixels = np.zeros((16, 16, 4), np.uint8)
    read = rf.ReadRequest(target)
    read.set_buffer(pixels)
    context.render([rf.RenderRequest(scene, camera, rf.Rect(0, 0, 16, 16), target)], [read])
    return int(pixels[0, 0, 3]) == 255  # the clear colour came back


def lines(read):
    text = ctypes.create_string_buffer(1 << 16)
    read(text, len(text))
    return text.value.decode().splitlines()


def report(name):
    calls = [line for line in lines(shim.kv_fork_child_calls) if line.startswith(ours)]
    forked = getenv(OVERRIDE)
    context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    rendered = render_once(context)
    found = getenv(OVERRIDE)
    print("REPORT", json.dumps(dict(name=name, calls=calls, rendered=rendered,
                                    environment_changes=shim.kv_environment_changes_since_fork(),
                                    forked=forked and forked.decode(),
                                    override=found and found.decode())),
          flush=True)


def fork_and_check_parent(name, fork):
    before = getenv(OVERRIDE)
    fork(name)
    after = getenv(OVERRIDE)
    print("PARENT", json.dumps(dict(name=name, before=before and before.decode(),
                                    after=after and after.decode())), flush=True)


def fork_from_new_thread(name):
    thread = threading.Thread(target=in_forked_child, args=(name, lambda: report(name)))
    thread.start()
    thread.join()


print("HANDLERS", json.dumps([line for line in lines(shim.kv_fork_child_handlers)
                              if line.startswith(ours)]), flush=True)
for made_context in (False, True):
    if made_context:
        parent_context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
        assert render_once(parent_context)
    fork_and_check_parent(f"main-{made_context}",
                          lambda name: in_forked_child(name, lambda: report(name)))
    fork_and_check_parent(f"thread-{made_context}", fork_from_new_thread)
"""


def _named(call):
    """"<library> <offset> <call>" with the handler's function name, where addr2line finds it."""
    library, offset, what = call.split()
    try:
        found = process_ends.run(["addr2line", "-f", "-C", "-e", library, offset],
                                 capture_output=True, text=True).stdout.split("\n")[0]
    except OSError:
        found = offset
    return f"{os.path.basename(library)} {found}: {what}"


def _shim():
    return next(os.path.join(p, "libkv_fork_child_calls_shim.so") for p in sys.path
                if os.path.isfile(os.path.join(p, "libkv_fork_child_calls_shim.so")))


OVERRIDE = "-GL_EXT_shader_framebuffer_fetch"


def test_child_fork_handlers_neither_wait_nor_allocate_nor_change_the_environment():
    shim = _shim()
    env = dict(os.environ, LD_PRELOAD=" ".join(filter(None, [os.environ.get("LD_PRELOAD"), shim])),
               PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    # Unset, as in a program that never set it: the package sets it, before the fork.
    env.pop("MESA_EXTENSION_OVERRIDE", None)
    result = process_ends.run([sys.executable, "-c", CODE, shim], env=env, capture_output=True,
                              text=True)
    out = result.stdout + result.stderr
    assert result.returncode == 0, out
    handlers = json.loads(next(line for line in result.stdout.splitlines()
                               if line.startswith("HANDLERS "))[len("HANDLERS "):])
    # The libraries' handlers were seen (else the check below would pass on nothing).
    assert any("libkinevo" in h for h in handlers) and any("_studio" in h for h in handlers), out
    names = [f"{way}-{made}" for way in ("main", "thread") for made in (False, True)]
    assert forked_outcomes(out) == {name: 0 for name in names}, out
    reports = {r["name"]: r for r in (json.loads(line[len("REPORT "):])
                                      for line in result.stdout.splitlines()
                                      if line.startswith("REPORT "))}
    assert sorted(reports) == sorted(names), out
    for name, r in reports.items():
        assert r["calls"] == [], (name, [_named(call) for call in r["calls"]])
        assert r["rendered"] and r["environment_changes"] == 0, (name, r)
        # As the parent's environment until the child's own first Context, which adds it.
        assert r["forked"] == (None if name.endswith("False") else OVERRIDE), (name, r)
        assert r["override"] == OVERRIDE, (name, r)
    parents = {r["name"]: (r["before"], r["after"]) for r in (
        json.loads(line[len("PARENT "):]) for line in result.stdout.splitlines()
        if line.startswith("PARENT "))}
    # Unset until the parent's first Context, and no fork changes it.
    assert parents == {name: (None, None) if name.endswith("False") else (OVERRIDE, OVERRIDE)
                       for name in names}, out

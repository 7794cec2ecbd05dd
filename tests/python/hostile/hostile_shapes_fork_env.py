"""The fork-beside-environment shape: one to three threads change the environment through C's
setenv, unsetenv or putenv (ctypes), in a loop, while the main thread, with kinevo._studio
imported (and a render Context made and drawn with, in half the rows), forks children that only
end (os._exit), and children that make a Context and render once. glibc changes the environment
under a lock that it does not give back in a child: a child forked while a thread was inside one of
those calls that then takes the lock (a fork handler or a Context that sets a variable) waits
forever. Rows: each call, MESA_SHADER_CACHE_DISABLE set before the import or not, a Context in the
parent or not; 17 forks a row. A child that counts as hung (child_bounds) is killed. The threads
loop while the main thread forks and are held while it waits for the child (loop_gate)."""
import ctypes
import os
import threading

import numpy  # noqa: F401 - imported before the threads start: its import changes the environment

from hostile_shapes import EXIT_STATUS, Run, _fork_child, _render_check, _wait_child, _wrong
from loop_gate import LoopGate

FORKS_PER_RUN = 17
LOOPED = b"KV_HOSTILE_ENVIRONMENT"  # the variable the threads change


def runs_fork_beside_environment(listing, scale):
    runs = []
    for call in ("setenv", "unsetenv", "putenv"):
        for preset in (False, True):
            for context in (False, True):
                threads = 1 + len(runs) % 3
                label = (f"{call} x{threads}, cache setting {'set' if preset else 'unset'}, "
                         f"{'a' if context else 'no'} context in the parent")
                runs.append(Run("fork-beside-environment", label,
                                dict(call=call, threads=threads, preset=preset, context=context),
                                timeout=900))
    return runs


def _loop(call, gate):
    libc = ctypes.CDLL(None)
    libc.strdup.restype = ctypes.c_void_p
    libc.putenv.argtypes = [ctypes.c_void_p]
    # putenv keeps the text itself: one that is never freed.
    text = libc.strdup(LOOPED + b"=1")
    while gate.next():
        if call == "setenv":
            libc.setenv(LOOPED, b"1", 1)
        elif call == "unsetenv":
            libc.unsetenv(LOOPED)
        else:
            libc.putenv(text)


def _render_and_exit():
    from kinevo import _studio

    rf = _studio._render_filament
    context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    os._exit(EXIT_STATUS if _render_check(rf, context) else 5)


def child_fork_beside_environment(p):
    # Unset, as in a program that never set it (scripts/hostile sets it): the package sets it.
    os.environ.pop("MESA_EXTENSION_OVERRIDE", None)
    if p["preset"]:
        os.environ["MESA_SHADER_CACHE_DISABLE"] = "false"
    else:
        os.environ.pop("MESA_SHADER_CACHE_DISABLE", None)
    from kinevo import _studio

    rf = _studio._render_filament
    if p["context"]:
        context = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
        if not _render_check(rf, context):
            _wrong("the parent could not render")
    gate = LoopGate()
    threads = [threading.Thread(target=_loop, args=(p["call"], gate))
               for _ in range(p["threads"])]
    for thread in threads:
        thread.start()
    bad = []
    try:
        for i in range(FORKS_PER_RUN):
            renders = i % 2 == 1
            gate.release(threads)
            pid = _fork_child(_render_and_exit if renders else lambda: os._exit(0))
            gate.hold()
            end = _wait_child(pid)
            if end != (f"exit({EXIT_STATUS})" if renders else "exit(0)"):
                bad.append(f"{'rendering' if renders else 'ending'} child {i}: {end}")
    finally:
        gate.stop()
        for thread in threads:
            thread.join()
    if bad:
        _wrong(f"children forked beside {p['threads']} thread(s) calling {p['call']}: {bad}")

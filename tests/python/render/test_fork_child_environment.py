"""The environment of a forked child and of the programs it starts. A process with kinevo._studio
imported forks, and the child executes a program (os.fork and os.execv, and subprocess with a
preexec_fn, which forks rather than spawns): the program finds the parent's environment exactly,
whether the parent left MESA_EXTENSION_OVERRIDE unset, set it itself, or made a render Context,
which sets it. A child of a parent that left it unset has the parent's environment, with its own
changes, until its first Context adds the variable, and keeps those changes. (What the child's fork
handlers call: test_fork_child_handlers.py.) Each runs in a child interpreter."""
import json
import os
import sys

import pytest

from forked_children import FORK, forked_outcomes
import process_ends

C_ENVIRONMENT = """
import ctypes
import json
import os
import sys

import process_ends
from kinevo import _studio

rf = _studio._render_filament
libc = ctypes.CDLL(None)


def c_environment():
    entries = ctypes.POINTER(ctypes.c_char_p).in_dll(libc, "environ")
    found = []
    while entries and entries[len(found)]:
        found.append(entries[len(found)])
    return sorted(e.decode() for e in found)


def make_context():
    return rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
"""

PROGRAMS = C_ENVIRONMENT + """
ENV = ["/usr/bin/env", "-0"]


def through_fork_and_execv():
    read, write = os.pipe()
    pid = process_ends.fork()
    if pid == 0:
        os.dup2(write, 1)
        process_ends.execv(ENV[0], ENV)
        os._exit(127)
    os.close(write)
    with os.fdopen(read, "rb") as pipe:
        out = pipe.read()
    status = process_ends.wait_while_working(pid)
    assert status is not None and process_ends.exit_code(status) == 0, status
    return out


def through_subprocess_with_preexec_fn():
    return process_ends.run(ENV, preexec_fn=lambda: None, capture_output=True, check=True).stdout


if sys.argv[1] == "set":
    os.environ["MESA_EXTENSION_OVERRIDE"] = "set-by-the-program"
elif sys.argv[1] == "context":
    context = make_context()
parent = c_environment()
for way in (through_fork_and_execv, through_subprocess_with_preexec_fn):
    program = sorted(e.decode() for e in way().split(b"\\0") if e)
    print("ROW", json.dumps(dict(way=way.__name__, parent=parent, program=program)), flush=True)
"""

OVERRIDE = "MESA_EXTENSION_OVERRIDE="
DRIVER_OVERRIDE = OVERRIDE + "-GL_EXT_shader_framebuffer_fetch"


def _run(code, *args):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    env.pop("MESA_EXTENSION_OVERRIDE", None)
    result = process_ends.run([sys.executable, "-c", code, *args], env=env, capture_output=True,
                              text=True)
    out = result.stdout + result.stderr
    assert result.returncode == 0, out
    return [json.loads(line.split(" ", 1)[1]) for line in result.stdout.splitlines()
            if line.startswith("ROW ")], out


@pytest.mark.parametrize("parent, override", [
    ("unset", None),
    ("set", "set-by-the-program"),
    ("context", "-GL_EXT_shader_framebuffer_fetch"),
])
def test_a_forked_childs_programs_find_the_parents_environment(parent, override):
    rows, out = _run(PROGRAMS, parent)
    assert [r["way"] for r in rows] == ["through_fork_and_execv",
                                        "through_subprocess_with_preexec_fn"], out
    for r in rows:
        found = [e[len(OVERRIDE):] for e in r["parent"] if e.startswith(OVERRIDE)]
        assert found == ([override] if override else []), r["parent"]
    # What each program found beyond the parent's environment, and what it missed of it.
    assert {r["way"]: sorted(set(r["program"]) ^ set(r["parent"])) for r in rows} == {
        r["way"]: [] for r in rows}


# The child's own changes before its first Context (os.environ: putenv and unsetenv), as
# {variable: value, or None to remove}; the parent has KV_REPLACED=1 and KV_REMOVED=1.
CHANGES = {
    "none": {},
    "added": {"KV_ADDED": "1"},
    "replaced": {"KV_REPLACED": "2"},
    "removed": {"KV_REMOVED": None},
}

CHILDREN = C_ENVIRONMENT + FORK + """
CHANGES = json.loads(sys.argv[1])
os.environ["KV_REPLACED"] = "1"
os.environ["KV_REMOVED"] = "1"


def change_then_make_a_context(name):
    for variable, value in CHANGES[name].items():
        if value is None:
            del os.environ[variable]
        else:
            os.environ[variable] = value
    before = c_environment()
    context = make_context()
    print("ROW", json.dumps(dict(name=name, before=before, after=c_environment())), flush=True)


parent = c_environment()
print("ROW", json.dumps(dict(name="parent", before=parent, after=parent)), flush=True)
for name in CHANGES:
    in_forked_child(name, lambda: change_then_make_a_context(name))
"""


def test_a_forked_child_has_the_parents_environment_until_its_first_context_adds_the_variable():
    rows, out = _run(CHILDREN, json.dumps(CHANGES))
    assert forked_outcomes(out) == {name: 0 for name in CHANGES}, out
    found = {r["name"]: (r["before"], r["after"]) for r in rows}
    parent = found.pop("parent")[0]
    assert not any(e.startswith(OVERRIDE) for e in parent), parent

    def changed(name):
        kept = {e.split("=", 1)[0]: e for e in parent}
        for variable, value in CHANGES[name].items():
            kept.pop(variable, None)
            if value is not None:
                kept[variable] = f"{variable}={value}"
        return sorted(kept.values())

    # Each child's entries beyond those expected, and those missing, before and after its Context.
    assert {name: (sorted(set(before) ^ set(changed(name))),
                   sorted(set(after) ^ set(changed(name) + [DRIVER_OVERRIDE])))
            for name, (before, after) in found.items()} == {name: ([], []) for name in CHANGES}

"""The package's libraries and modules make no process-wide object at its first use.

A function-local static with a dynamic initialiser is made by the first thread that reaches it,
under a guard that other threads wait for. A fork() while one thread is inside that
initialisation leaves the child's guard taken by a thread the child does not have: the child's
own first use waits forever. The compiler gives each such static a "guard variable for ..."
symbol; this reads them from the built files with nm and fails on any of the project's own code
that the table below does not name with its reason. Objects of the project are constant-
initialised or made as their library loads instead (platform/process/never_destroyed.h)."""
import re
import shutil
from pathlib import Path

import kinevo
import pytest
from allowed_symbols import check_against_table

import process_ends

PACKAGE = Path(kinevo.__file__).parent

# Third-party code compiled into the modules, told apart by its names.
THIRD_PARTY = [
    r"pybind11::",
    r"std::|__gnu_cxx::|filament::|utils::|nlohmann::",
    r"ImGui::|ImGui_Impl|Im[A-Z]\w*\(",  # Dear ImGui, its SDL backend
    r"(DemoWindow|ShowExampleApp)\w*\(",  # Dear ImGui's demo window
]

# Guards of the project's own code that stay, each with its reason.
UNDER_IMPORT = ("made during the module's import under the interpreter lock, which it does not "
                "release there: a fork from Python cannot fall inside")
ALLOWED = {
    r"kinevo::python::\(anonymous namespace\)::ExecStudio\(_object\*\)::translating":
        UNDER_IMPORT,
    r"PyInit__\w+::(mod_def_slots|slots)": UNDER_IMPORT,
}


def guard_symbols(path):
    """[(name, thread_local)] of the guard variables defined in the file."""
    out = process_ends.run(["nm", "-C", "--defined-only", "--format=sysv", str(path)],
                           capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines():
        fields = [f.strip() for f in line.split("|")]
        if len(fields) == 7 and fields[0].startswith("guard variable for "):
            found.append((fields[0][len("guard variable for "):], fields[3] == "TLS"))
    return found


def test_no_guarded_static_of_our_code_in_the_built_modules():
    if shutil.which("nm") is None:
        pytest.fail("nm (binutils) is needed to read the built modules")
    files = sorted(PACKAGE.glob("*.so"))
    names = {f.name.split(".")[0] for f in files}
    assert {"libkinevo", "_batch", "_callbacks", "_structs", "_studio"} <= names, files
    # A thread_local's guard belongs to its thread: its initialisation takes no lock.
    found = [(path.name, name) for path in files for name, thread_local in guard_symbols(path)
             if not thread_local and not any(re.match(p, name) for p in THIRD_PARTY)]
    check_against_table(found, ALLOWED, "ALLOWED",
                        "function-local statics with a dynamic initialiser",
                        "make them constant-initialised or made as the library loads")

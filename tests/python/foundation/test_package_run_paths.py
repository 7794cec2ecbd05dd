"""The package folder's shared objects find each other beside themselves: each one's run path
(RUNPATH or RPATH) names $ORIGIN first, before any folder of the build tree, so that a copy of the
folder loads its own libraries whichever of its objects loads first, and never the build tree's."""
import os
import shutil
import sys
from pathlib import Path

import kinevo

import process_ends

PACKAGE = Path(kinevo.__file__).parent


def run_path(library):
    """The folders of the run path of `library` that readelf shows, in order."""
    out = process_ends.run(["readelf", "-d", str(library)], capture_output=True, text=True,
                           check=True).stdout
    for line in out.splitlines():
        if "(RUNPATH)" in line or "(RPATH)" in line:
            return line.split("[", 1)[1].rsplit("]", 1)[0].split(":")
    return []


def test_every_shared_object_of_the_package_looks_beside_itself_first():
    objects = sorted(PACKAGE.rglob("*.so"))
    assert {"libkinevo.so", "libkv_process.so"} <= {o.name for o in objects}, objects
    wrong = {o.name: path for o in objects if (path := run_path(o)) and path[0] != "$ORIGIN"}
    assert wrong == {}


LOAD_AND_LIST = """
import ctypes
import sys

ctypes.CDLL(sys.argv[1])
with open("/proc/self/maps") as maps:
    print("\\n".join(sorted({line.split()[-1] for line in maps if "libkinevo.so" in line})))
"""


def test_a_copied_package_folder_loads_its_own_engine_when_libkv_process_loads_first(tmp_path):
    copy = tmp_path / "kinevo"
    shutil.copytree(PACKAGE, copy)
    env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "PYTHONPATH")}
    result = process_ends.run([sys.executable, "-c", LOAD_AND_LIST, str(copy / "libkv_process.so")],
                              env=env, capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.split() == [str(copy / "libkinevo.so")], result.stdout

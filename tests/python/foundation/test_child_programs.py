"""A child program that reads a name it never defines is refused before it starts (child_programs,
through process_ends), on any machine: its line may run only when the machine is busy."""
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import child_programs
import process_ends

REPO = Path(__file__).resolve().parents[3]

# The C++ sources that run Python text in an interpreter they embed (the raw strings R"PY(...)PY"),
# with the names each makes ready for its programs.
EMBEDDED = {"tests/fuzz/client_delta_decoder_fuzzer.cpp": ("TOOLS_DIR",)}

# A wait whose body runs only when the thread it waits for is late, as a busy machine makes it.
LATE_WAIT = """
import threading
ready = threading.Event()
threading.Thread(target=ready.set).start()
while not ready.is_set():
    _time.sleep(0.001)
"""

# A lambda made while the name is bound, called before the program deletes it.
DELETED_LATER = """
window = object()
frame = lambda: print(window)
frame()
del window
"""


@pytest.mark.parametrize("source, given, found", [
    (LATE_WAIT, (), ["_time"]),
    (LATE_WAIT.replace("_time", "time"), (), ["time"]),
    ("import time\n" + LATE_WAIT.replace("_time", "time"), (), []),
    ("import os, sys\nunused = 1\n", (), []),  # other findings of pyflakes are no fault here
    (DELETED_LATER, (), []),
    (DELETED_LATER + "frame()\nprint(window)\n", (), ["window"]),  # read after the del
    (DELETED_LATER + "again = lambda: window\n", (), ["window"]),  # written after the del
    ("x = 1\ndel x\nprint(x)\n", (), ["x"]),
    ("try:\n    pass\nexcept Exception as e:\n    pass\nprint(e)\n", (), ["e"]),
    ("def f():\n    q = q + 1\n", (), ["q"]),
    ("print(__KV_READY)\n", ("__KV_READY",), []),  # made ready for the program
    ("print(__KV_READY)\n", (), ["__KV_READY"]),
])
def test_the_check_finds_exactly_the_names_a_program_never_defines(source, given, found):
    names = [line.split("'")[1] for line in child_programs.undefined_names(source, given)]
    assert names == found
    if found:
        with pytest.raises(child_programs.UndefinedNames, match=f"undefined name '{found[0]}'"):
            child_programs.check(source, given)
    else:
        child_programs.check(source, given)


def test_a_program_that_does_not_compile_is_refused():
    with pytest.raises(child_programs.UndefinedNames, match="does not compile"):
        child_programs.check("def f(:\n")


def program_starts(tmp_path):
    """(argv, cwd) of each way a test hands a Python program to an interpreter; the program is
    LATE_WAIT, which would first write the file `started`."""
    source = f"open({str(tmp_path / 'started')!r}, 'w').close()\n" + LATE_WAIT
    (tmp_path / "child.py").write_text(source)
    return [
        ([sys.executable, "-c", source], None),
        ([sys.executable, "-u", "-X", "dev", "-c", source, "argument"], None),
        (["/usr/bin/python3", "-uc" + source], None),
        ([sys.executable, str(tmp_path / "child.py")], None),
        ([sys.executable, "-B", "child.py", "argument"], tmp_path),
    ]


def exec_in_forked_child(argv, cwd):
    """process_ends.execv(argv) in a forked child: its exit status is 3 when the check refused the
    program, 4 when execv returned."""
    pid = process_ends.fork()
    if pid == 0:
        code = 4
        try:
            if cwd:
                os.chdir(cwd)
            process_ends.execv(argv[0], argv)
        except child_programs.UndefinedNames:
            code = 3
        finally:
            os._exit(code)
    status = process_ends.wait_while_working(pid)
    assert status is not None and process_ends.exit_code(status) == 3, status


@pytest.mark.parametrize("way", range(5))
@pytest.mark.parametrize("start", ["run", "start", "execv"])
def test_process_ends_starts_no_program_that_reads_an_undefined_name(tmp_path, way, start):
    argv, cwd = program_starts(tmp_path)[way]
    if start == "execv":
        exec_in_forked_child(argv, cwd)
    else:
        with pytest.raises(child_programs.UndefinedNames, match="undefined name '_time'"):
            getattr(process_ends, start)(argv, cwd=cwd, stdout=subprocess.DEVNULL)
    assert not (tmp_path / "started").exists()


def test_names_made_ready_for_a_program_are_given_to_its_check(tmp_path):
    (tmp_path / "ready.py").write_text("import builtins\nbuiltins.READY = 'ready'\n")
    argv = [sys.executable, "-c", "import ready\nprint(READY)"]
    with pytest.raises(child_programs.UndefinedNames, match="undefined name 'READY'"):
        process_ends.run(argv, cwd=tmp_path, capture_output=True)
    proc = process_ends.run(argv, cwd=tmp_path, given_names=("READY",), capture_output=True,
                            text=True)
    assert (proc.returncode, proc.stdout) == (0, "ready\n"), proc.stderr


def test_other_starts_are_not_read_as_programs():
    for argv in (["sh", "-c", "print(undefined)"], [sys.executable, "-m", "pytest"],
                 [sys.executable], [sys.executable, "-"], [sys.executable, "/no/such/file.py"],
                 "python3 -c x"):
        assert child_programs.program_of(argv) is None, argv


def tracked(*patterns):
    return process_ends.run(["git", "ls-files", *patterns], cwd=REPO, capture_output=True,
                            text=True).stdout.split()


def findings(programs):
    """The findings of check() over (text, given names, file name) of each program."""
    found = []
    for source, given, name in programs:
        try:
            child_programs.check(source, given, name)
        except child_programs.UndefinedNames as error:
            found.append(str(error).split("\n--- the program ---")[0])
    return found


def test_every_python_file_of_the_repository_defines_the_names_it_reads():
    """The program files that children run, whoever starts them (process_ends, the desktop
    shell's tests starting their agents, the README's shell lines starting the examples), and
    the modules those programs import."""
    files = tracked("*.py")
    assert "tests/process_ends.py" in files
    found = findings(((REPO / name).read_text(encoding="utf-8"), (), name) for name in files)
    assert found == [], "\n".join(found)


def test_every_python_program_of_a_cpp_source_defines_the_names_it_reads():
    """Text that a C++ source runs in an interpreter of its own (a fuzz harness's driver runs
    only the lines its inputs reach), with the names the source makes ready for it."""
    programs, runners = [], set()
    for name in tracked("*.cpp", "*.h"):
        text = (REPO / name).read_text(encoding="utf-8", errors="replace")
        if re.search(r"\bPyRun_\w+\(|\bPy_CompileString\w*\(", text):
            runners.add(name)
        programs += [(source, EMBEDDED.get(name, ()), name)
                     for source in re.findall(r'R"PY\((.*?)\)PY"', text, re.S)]
    assert runners == set(EMBEDDED) and {name for _, _, name in programs} == runners
    found = findings(programs)
    assert found == [], "\n".join(found)

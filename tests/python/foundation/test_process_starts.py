"""The processes the tests start end through tests/process_ends.py, which fails a death by a
signal, also one that comes after the child's last line, and checks a Python program before it
starts (tests/child_programs.py). A start or a wait written out by hand, in a test or in the
source of a child script it runs, could read only the output, decode a wait status without its
signal (WEXITSTATUS gives 0 for a crash) or run a program unchecked (an exec, runpy, child_bounds'
own run): each is listed here. tests/shell is apart: its program under test is a C++ program that
those tests end with signals of their own."""
import re
import signal
import sys
from pathlib import Path

import pytest

import process_ends

TESTS = Path(__file__).resolve().parents[2]
CALLS = (r"_?os\.(?:fork|forkpty|posix_spawnp?|spawn[lv]p?e?|exec[lv]p?e?|system|popen|wait|"
         r"waitpid|wait3|wait4|waitid|waitstatus_to_exitcode|WEXITSTATUS|WIFEXITED|WIFSIGNALED|"
         r"WTERMSIG)|_?runpy\.run_(?:path|module)|child_bounds\.run"
         r"|_?subprocess\.(?:run|Popen|call|check_call|check_output|getoutput|getstatusoutput)"
         r"|pty\.fork|_?multiprocessing\.(?:get_context|Process|Pool)"
         r"|asyncio\.create_subprocess_(?:exec|shell)")
BYPASS = re.compile(rf"(?<![\w.])(?:{CALLS})\s*\("
                    r"|^\s*from (?:os|subprocess|multiprocessing|pty|runpy|child_bounds) import "
                    r".*\b(?:fork|exec\w*|waitpid|run|run_path|run_module|Popen|call|check_call|"
                    r"check_output|Process|Pool|get_context)\b")


def test_every_process_start_and_wait_goes_through_process_ends():
    found = []
    for path in sorted(TESTS.rglob("*.py")):
        if path.name in ("process_ends.py", "child_bounds.py") or (TESTS / "shell") in path.parents:
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            if BYPASS.search(line):
                found.append(f"{path.relative_to(TESTS)}:{number}: {line.strip()}")
    assert found == [], "\n".join(found)


LAST_LINE_THEN = "import os, signal\nprint('last line', flush=True)\nos.kill(os.getpid(), {})"


# Signals that the sanitizer runtime, preloaded in the sanitizer run, leaves to their default end.
@pytest.mark.parametrize("sent, expected, fails", [
    (signal.SIGTERM, None, True),
    (signal.SIGKILL, signal.SIGTERM, True),
    (signal.SIGTERM, signal.SIGTERM, False),
])
def test_a_death_by_a_signal_after_the_last_line_fails_unless_expected(sent, expected, fails):
    args = ["-c", LAST_LINE_THEN.format(int(sent))]
    if fails:
        with pytest.raises(process_ends.SignalDeath, match=sent.name):
            process_ends.run([sys.executable, *args], capture_output=True, text=True,
                             expect_signal=expected)
    else:
        proc = process_ends.run([sys.executable, *args], capture_output=True, text=True,
                                expect_signal=expected)
        assert (proc.returncode, proc.stdout) == (-sent, "last line\n")


def test_every_process_stopped_from_outside_leads_a_session_of_its_own():
    # A stopped process dies of SIGHUP once an exit leaves its process group without a parent in
    # its session (process_ends.stop). The Python tests stop processes through process_ends.stop,
    # which checks the session; a C++ test that stops one checks it with getsid().
    found = []
    for path in sorted(TESTS.rglob("*")):
        if (path.suffix not in (".py", ".cpp", ".h") or path.name == "process_ends.py"
                or path == Path(__file__).resolve()):
            continue
        text = path.read_text()
        if path.suffix == ".py":
            found += [f"{path.relative_to(TESTS)}:{number}: {line.strip()}"
                      for number, line in enumerate(text.splitlines(), 1) if "SIGSTOP" in line]
        elif "SIGSTOP" in text and "getsid(" not in text:
            found.append(f"{path.relative_to(TESTS)}: stops a process without checking its session")
    assert found == [], "\n".join(found)

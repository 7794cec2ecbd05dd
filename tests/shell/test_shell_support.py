"""The shell tests' own helpers: a display or session bus whose start fails (its line never comes,
as from a server that hangs) leaves no process of it running."""
import subprocess

import pytest

import child_bounds
import orvane_shell_support as support


@pytest.fixture
def started(monkeypatch):
    """The processes the helpers start, and the list of lines that come (then none does)."""
    procs, lines = [], []
    real_popen = subprocess.Popen

    def popen(*args, **kwargs):
        proc = real_popen(*args, **kwargs)
        procs.append(proc)
        return proc

    def read_fd_line(fd, watch):
        if lines:
            return lines.pop(0)
        raise child_bounds.ChildHung("had no end, with no line written")

    monkeypatch.setattr(support.subprocess, "Popen", popen)
    monkeypatch.setattr(support, "read_fd_line", read_fd_line)
    yield procs, lines
    for proc in procs:  # ended here too should a helper leave one, so the test leaves none
        if proc.poll() is None:
            proc.kill()
            proc.wait()


@pytest.mark.parametrize("make, lines", [
    (lambda tmp: support.Display(64, 64), []),
    (lambda tmp: support.SessionBus(), []),
    # The display started, the bus did not: the display is ended too.
    (lambda tmp: support.ShellEnv("/nonexistent/probe", tmp, 64, 64), ["99"]),
], ids=["display", "session bus", "a shell environment's display when its bus fails"])
def test_a_helper_whose_start_fails_leaves_nothing_running(started, tmp_path, make, lines):
    procs, coming = started
    coming.extend(lines)
    with pytest.raises(child_bounds.ChildHung):
        make(tmp_path)
    assert len(procs) == len(lines) + 1
    assert [proc.args[0] for proc in procs if proc.poll() is None] == []

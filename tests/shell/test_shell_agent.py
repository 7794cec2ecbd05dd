"""The local agent as the shell runs it (fake agent on 127.0.0.1), the tray's actions and the
hand-over of a second start."""
import os
import shutil
import signal
import stat

import pytest

import process_ends
from orvane_shell_support import FAKE_AGENT, PYTHON, process_running, wait_until_ended

SPLASH = "orvane://localhost/index.html"
STATUS_JS = "document.getElementById('m').textContent"


def agent_loads(shell):
    """Loads of pages other than the splash page (Shell.loads: a splash load cut short by the
    agent's page finishes too, under no URI or the agent page's, and does not count)."""
    return [u for u in shell.loads() if u != SPLASH]


def assert_update_request_counts_then_quit(shell):
    """The shown page asks for an update: the shell takes the request as the agent's page's (it
    refuses none), then quits from the tray."""
    shell.eval("location.href = 'orvane-update:now'; 'ok'")
    shell.wait_event("update-requested", uri="orvane-update:now")
    shell.command("state")
    assert shell.count("update-request-refused") == 0
    shell.command("tray", item="quit")
    assert shell.wait_exit() == 0


def install_copy_with_agent(shell_env, with_agent):
    """A copy of the program in a folder of its own, optionally with orvane-local/orvane-local."""
    app_dir = shell_env.tmp / "app"
    app_dir.mkdir()
    binary = app_dir / shell_env.binary.name
    shutil.copy2(shell_env.binary, binary)
    if with_agent:
        (app_dir / "orvane-local").mkdir()
        agent = app_dir / "orvane-local" / "orvane-local"
        agent.write_text(f'#!/bin/sh\nexec {PYTHON} {FAKE_AGENT} --log {shell_env.agent_log} --mode ready "$@"\n')
        agent.chmod(agent.stat().st_mode | stat.S_IXUSR)
    return binary


def test_shipped_agent_gets_exactly_serve_port_zero_and_its_page_is_shown(shell_env):
    binary = install_copy_with_agent(shell_env, with_agent=True)
    shell = shell_env.start(binary=binary)
    shell.wait_loaded(lambda u: u.endswith("/first"), what="agent page")
    start = shell_env.agent_starts()[0]
    assert start["argv"] == ["serve", "--port", "0"]
    assert start["stdin_is_null"] is True
    assert start["fds"] == [0, 1, 2, 3]  # the standard three, plus the listing's own descriptor
    assert start["pgid"] == os.getpgid(shell.proc.pid)  # neither detached nor a group of its own
    assert shell.eval("document.title") == "fake-agent /first"
    assert shell_env.requests()[0] == "/first"


def test_each_ready_line_navigates_in_order(shell_env):
    shell = shell_env.start(agent_cmd=shell_env.agent_cmd("twice"))
    shell.wait_loaded(lambda u: u.endswith("/first"), what="/first")
    (shell_env.agent_log.parent / (shell_env.agent_log.name + ".go")).touch()
    shell.wait_loaded(lambda u: u.endswith("/second"), what="/second")
    port = shell_env.agent_starts()[0]["port"]
    assert agent_loads(shell) == [f"http://127.0.0.1:{port}/first", f"http://127.0.0.1:{port}/second"]
    assert shell_env.requests() == ["/first", "/second"]
    # Scripts for window "main" now run in the agent's page.
    assert shell.command("eval_in_main", js="document.title = 'from the shell'")["ok"]
    shell.wait_for_js("document.title", lambda v: v == "from the shell")


def test_any_absolute_url_is_loaded_and_its_origin_is_the_agents(shell_env):
    shell = shell_env.start(agent_cmd=shell_env.agent_cmd("elsewhere"))
    loaded = shell.wait_for(lambda m: m.get("event") == "load-finished" and "/caf" in m["uri"],
                            what="agent page")["uri"]
    port = shell_env.agent_starts()[0]["port"]
    assert loaded == f"http://127.0.0.2:{port}/caf%C3%A9?q=a%20b"
    assert shell_env.requests() == ["/caf%C3%A9?q=a%20b"]
    assert shell.eval("document.title") == "fake-agent /caf%C3%A9?q=a%20b"
    # Its page is the agent's page: its update request counts (with nothing pending, it then
    # does nothing).
    assert_update_request_counts_then_quit(shell)


def test_a_ready_line_longer_than_the_read_buffer_is_read_whole(shell_env):
    shell = shell_env.start(agent_cmd=shell_env.agent_cmd("long-data"))
    loaded = shell.wait_for(lambda m: m.get("event") == "load-finished" and m["uri"].startswith("data:"),
                            what="the data: page")["uri"]
    assert len(loaded) == 80 * 1024 - len("ORVANE_LOCAL_READY ")
    assert shell.eval("document.title") == "long"
    shell.command("tray", item="quit")
    assert shell.wait_exit() == 0


def test_international_hosts_are_followed_in_their_ascii_form(shell_env):
    shell = shell_env.start(agent_cmd=shell_env.agent_cmd("international"))
    assert shell.wait_until(shell_env.agent_starts, asleep=20)
    port = shell_env.agent_starts()[0]["port"]
    idn = f"http://xn--bcher-kva.example:{port}/idn"
    shell.wait_event("navigation-allowed", uri=idn)
    # Its name lookup fails, and the web view's error page for it loads: only then is the next
    # address announced, which that error page would otherwise replace as it loads.
    shell.wait_for(lambda m: m.get("event") == "load-finished" and m["uri"] == idn, what=idn)
    (shell_env.agent_log.parent / (shell_env.agent_log.name + ".go")).touch()
    first = f"http://127.0.0.1:{port}/first"
    shell.wait_loaded(lambda u: u == first, what="/first")
    # The refused hosts were never navigated to; only the two readable ones were (the first may
    # come again with the error page of its failed name lookup).
    allowed = [m["uri"] for m in shell.seen if m.get("event") == "navigation-allowed"]
    assert {u for u in allowed if u != SPLASH} == {idn, first}, allowed
    assert shell_env.requests() == ["/first"]
    assert shell.eval("document.title") == "fake-agent /first"
    # The page read from fullwidth digits has the agent's origin: its update request counts.
    assert_update_request_counts_then_quit(shell)


def test_lines_that_are_not_ready_lines_are_skipped_and_one_not_utf8_ends_the_reading(shell_env):
    shell = shell_env.start(agent_cmd=shell_env.agent_cmd("hostile"))
    shell.wait_loaded(lambda u: u.endswith("/first"), what="/first")
    assert shell.wait_until(lambda: any("drained" in e for e in shell_env.agent_entries()), asleep=20)
    shell.command("state")  # anything the reader passed on has reached the event loop by now
    port = shell_env.agent_starts()[0]["port"]
    assert agent_loads(shell) == [f"http://127.0.0.1:{port}/first"]
    assert shell_env.requests() == ["/first"], shell_env.agent_entries()
    allowed = {m["uri"] for m in shell.seen if m.get("event") == "navigation-allowed"}
    assert allowed <= {SPLASH, f"http://127.0.0.1:{port}/first"}, allowed
    # The reader keeps draining: the agent is alive and never saw a broken pipe.
    assert not any("broken_pipe" in e for e in shell_env.agent_entries())
    assert process_running(shell_env.agent_starts()[0]["start"])
    shell.command("tray", item="quit")
    assert shell.wait_exit() == 0


@pytest.mark.parametrize("agent_cmd,error", [
    ("/nonexistent/orvane-local", "No such file or directory (os error 2)"),
    ("   ", "program path has no file name"),
    ("no-such-orvane-agent --x", "program not found"),
    (None, "No such file or directory (os error 2)"),  # default program missing
])
def test_start_error_is_shown_in_the_status_element(shell_env, agent_cmd, error):
    binary = install_copy_with_agent(shell_env, with_agent=False)
    shell = shell_env.start(agent_cmd=agent_cmd, binary=binary)
    text = shell.wait_for_js(STATUS_JS, lambda v: v and v.startswith("Could not"))
    assert text == "Could not start the local agent: " + error
    state = shell.command("state")
    assert state["agent_running"] is False
    assert shell.command("close")["ok"]
    assert shell.wait_exit() == 0


@pytest.mark.parametrize("how", ["tray quit", "SIGTERM"])
def test_quit_ends_the_agent_alone_and_exits_zero(shell_env, how):
    shell = shell_env.start(agent_cmd=shell_env.agent_cmd("ready", grandchild=True))
    shell.wait_loaded(lambda u: u.endswith("/first"), what="agent page")
    start = shell_env.agent_starts()[0]
    assert process_running(start["start"]) and process_running(start["grandchild"])
    if how == "SIGTERM":
        shell.proc.terminate()
    else:
        assert shell.command("tray", item="quit")["ok"]
    assert shell.wait_exit() == 0
    assert wait_until_ended(start["start"])
    # What the agent started for the user is not touched (the fixture ends it afterwards).
    assert process_running(start["grandchild"])


def test_tray_menu_always_on_top_toggles_and_show_presents(shell_env):
    shell = shell_env.start(agent_cmd=shell_env.agent_cmd("silent"))
    shell.wait_event("setup-done")
    state = shell.command("state")
    assert state["tray_labels"] == ["Show Orvane", "Always on top", "Quit Orvane"]
    assert state["tray_title"] == "Orvane"
    assert (state["keep_above"], state["ontop_checked"]) == (False, False)
    for n, expected in enumerate((True, False, True), start=1):
        shell.command("tray", item="ontop")
        shell.wait_count("always-on-top", n)
        assert [m["on"] for m in shell.seen if m.get("event") == "always-on-top"][-1] is expected
        state = shell.command("state")
        assert (state["keep_above"], state["ontop_checked"]) == (expected, expected)
    before = shell.count("presented")
    shell.command("tray", item="show")
    shell.wait_count("presented", before + 1)
    shell.command("tray", item="quit")
    assert shell.wait_exit() == 0


def test_second_start_hands_over_and_the_first_presents_main(shell_env):
    first = shell_env.start(agent_cmd=shell_env.agent_cmd("silent"))
    first.wait_event("setup-done")
    assert first.wait_until(lambda: len(shell_env.agent_starts()) == 1)
    # Its arguments are handed over unread: options and file names change nothing.
    second = shell_env.start(agent_cmd=shell_env.agent_cmd("silent"), args=["--help", "some-file.txt"])
    assert second.wait_exit(asleep=20) == 0
    assert b"Usage" not in second.stderr
    first.wait_event("presented")
    assert len(shell_env.agent_starts()) == 1
    assert not any(m.get("event") in ("setup-done", "agent-started") for m in second.seen)
    assert shell_env.window_count() == 1
    assert first.proc.poll() is None
    first.command("tray", item="quit")
    assert first.wait_exit() == 0


def test_second_start_ends_zero_when_the_running_instance_does_not_answer(shell_env):
    first = shell_env.start(agent_cmd=shell_env.agent_cmd("silent"))
    first.wait_event("setup-done")
    assert first.wait_until(lambda: len(shell_env.agent_starts()) == 1)
    process_ends.stop(first.proc.pid)
    try:
        # The bus name is held, but the holder never answers: the hand-over times out.
        second = shell_env.start(agent_cmd=shell_env.agent_cmd("silent"))
        assert second.wait_exit(asleep=90) == 0
    finally:
        os.kill(first.proc.pid, signal.SIGCONT)
    assert second.wait_until(lambda: b"could not hand over to the running instance: " in second.stderr)
    assert b"error while building" not in second.stderr
    assert len(shell_env.agent_starts()) == 1
    assert shell_env.window_count() == 1
    first.command("tray", item="quit")
    assert first.wait_exit() == 0

"""The whole shell (its test build) finding an update and installing it from the agent's page.

Runs under an X display (scripts/test provides Xvfb). Each run gets a private session bus, and
the update server, its CA and the signing key are made for the run; the test build shortens the
update waits and records the installer start instead of running it. Every wait for the shell is
bounded by the time of its processes (child_bounds), never by the wall clock.
"""

import json
import os
import pathlib
import queue
import select
import signal
import socket
import subprocess
import threading
import time
import urllib.parse

import pytest

import child_bounds
from orvane_shell_support import SessionBus, process_running, stop, wait_end, wait_until_ended
from update_test_support import (FakeUpdateServer, PlainPackageServer, find_built, keygen,
                                 make_ca_and_server_cert, sign)

PROBE = find_built("ORVANE_DESKTOP_TESTPROBE", "shell/orvane_desktop_testprobe")
AGENT = pathlib.Path(__file__).with_name("update_page_agent.py")
CHECK_PATH = "/v1/desktop/update/linux/x86_64/0.2.7"
PACKAGE = b"MZ installer for 0.2.8"


def read_log(path):
    if not path.exists():
        return []
    return [json.loads(line) for line in path.read_text().splitlines() if line.strip()]


def seen(path, by=None):
    """The page's reports, or those received by the agent process `by`."""
    return [e["seen"] for e in read_log(path) if "seen" in e and by in (None, e["by"])]


def loaded_origins(path):
    return [e[1] for e in seen(path) if e[0] == "loaded"]


class Shell:
    """The test build under a private session bus, with its probe events on a queue. The agent
    it starts logs its process id to `agent_log`; close() ends the shell, that agent and the bus."""

    def __init__(self, env, args, agent_log):
        self.agent_log = agent_log
        self.bus = SessionBus()
        env = dict(env, DBUS_SESSION_BUS_ADDRESS=self.bus.address, NO_AT_BRIDGE="1")
        try:
            self.proc = subprocess.Popen([str(PROBE), *args], env=env, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                         text=True)
        except BaseException:
            self.bus.close()
            raise
        self.events = queue.Queue()
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        for line in self.proc.stdout:
            if line.startswith("PROBE "):
                self.events.put(json.loads(line[6:]))

    def send(self, **cmd):
        self.proc.stdin.write(json.dumps(cmd) + "\n")
        self.proc.stdin.flush()

    def watch(self, asleep):
        """The bound of a wait for the shell: it counts as hung once its processes, its display
        server and its session bus have all been asleep for `asleep` seconds in all."""
        return child_bounds.Watch(self.proc.pid, asleep, also=(self.bus.proc.pid,))

    def wait_until(self, condition, asleep):
        return child_bounds.wait_until(condition, self.watch(asleep))

    def _next_event(self, matches, asleep):
        """The first event for which `matches` is true, or None once the shell counts as hung."""
        watch = self.watch(asleep)
        while True:
            try:
                e = self.events.get(timeout=child_bounds.POLL_SECONDS)
            except queue.Empty:
                pass
            else:
                if matches(e):
                    return e
            if watch.hung():
                return None

    def wait_event(self, name, asleep, on_event=None):
        e = self._next_event(lambda e: e.get("event") == name, asleep)
        if e is not None and on_event:
            on_event(e)
        return e

    def eval(self, js, ident, asleep=20):
        """The value of a script in window "main" (the probe's answer to its command)."""
        self.send(cmd="eval", js=js, id=ident)
        e = self._next_event(lambda e: e.get("id") == ident, asleep)
        if e is None:
            raise AssertionError(f"no answer to {js}")
        return e.get("value")

    def wait_exit(self, asleep):
        """The shell's exit code, or None when it counts as hung first."""
        return self.proc.returncode if wait_end(self.proc, asleep, (self.bus.proc.pid,)) else None

    def close(self):
        # Asked to end, the shell stops its agent as it would at log-out; whatever still runs after
        # that (a hung shell, an agent it could not stop) is killed here.
        if self.proc.poll() is None:
            stop(self.proc, 10, (self.bus.proc.pid,))
        for pid in (x["pid"] for x in read_log(self.agent_log) if "pid" in x):
            if process_running(pid):
                os.kill(pid, signal.SIGKILL)
        self.bus.close()


def describe(package_url, trusted_comment, key_dir):
    """The update server's answer that offers 0.2.8 at `package_url`, signed with that comment."""
    return (200, json.dumps({"version": "0.2.8", "notes": "Line one\nit's done", "platforms": {"linux-x86_64": {
        "url": package_url, "signature": sign(key_dir, PACKAGE, trusted_comment, key_dir)}}}).encode(), 0)


DOWNLOADING = ["progress", "Downloading the update\u2026"]


def hold_until_the_page_heard(agent_log):
    """Holds a package answer back until the page has reported the download's progress text, so
    that the report reaches the agent before the install stops it (while the shell that started
    the agent works on it); then a second longer, so that the page's second install request
    comes during the download."""
    shell = next(e["shell"] for e in read_log(agent_log) if "shell" in e)
    child_bounds.wait_until(lambda: DOWNLOADING in seen(agent_log), child_bounds.Watch(shell, 20))
    time.sleep(1.0)


def ask_agent(shell, url, asleep=10):
    """GETs `url` from the agent (on 127.0.0.1), waiting for the answer while the shell's
    processes work: the answer's status line."""
    where = urllib.parse.urlsplit(url)
    with socket.create_connection((where.hostname, where.port)) as connection:
        connection.sendall(f"GET {where.path}?{where.query} HTTP/1.0\r\n\r\n".encode())
        assert shell.wait_until(lambda: select.select([connection], [], [], 0)[0], asleep), url
        return connection.recv(4096).split(b"\r\n")[0].decode()


@pytest.fixture
def updates(tmp_path):
    """A signed 0.2.8 on a fake update server; the shell's environment points at it."""
    if not os.environ.get("DISPLAY"):
        raise RuntimeError("this test needs an X display: run it under xvfb-run")
    make_ca_and_server_cert(tmp_path)
    keygen(tmp_path)
    server = FakeUpdateServer(tmp_path)
    server.routes[CHECK_PATH] = [describe(server.url("/pkg"), "timestamp:1\tversion:0.2.8", tmp_path)]
    server.routes["/pkg"] = lambda: (hold_until_the_page_heard(tmp_path / "agent.jsonl"), (200, PACKAGE, 0))[1]
    (tmp_path / "updates").mkdir()
    env = dict(os.environ,
               GDK_BACKEND="x11",
               ORVANE_TEST_UPDATE_ENDPOINT=server.url("/v1/desktop/update/{{target}}/{{arch}}/{{current_version}}"),
               ORVANE_TEST_UPDATE_PUBKEY=(tmp_path / "public.b64").read_text(),
               ORVANE_TEST_UPDATE_CA_FILE=str(tmp_path / "ca.pem"),
               ORVANE_TEST_UPDATE_TEMP=str(tmp_path / "updates"),
               ORVANE_TEST_UPDATE_TIME_DIVISOR="1000",  # first check after 20 ms, then every 1.8 s
               ORVANE_TEST_UPDATE_RECORD_LAUNCH="1")
    yield server, env, tmp_path
    server.close()


# The agent's page: served at the announced URL, reached through the agent server's redirect to
# another origin, or announced as a data: URL, whose origin is opaque. Each with the agent's
# arguments and the start of the origin the page reports.
AGENT_PAGES = {
    "served": ([], "http://127.0.0.1:"),
    "redirected": (["--redirect"], "http://localhost:"),
    "data": (["--data-page"], "null"),
}


@pytest.mark.parametrize("scheme, page_kind", [("https", "served"), ("http", "served"),
                                               ("https", "redirected"), ("https", "data")])
def test_update_found_and_installed_from_the_agent_page(updates, scheme, page_kind):
    server, env, d = updates
    agent_log = d / "agent.jsonl"
    plain = None
    if scheme == "http":
        # Plain http and a signature whose trusted comment names no version: the description came
        # over https with that signature, so the package is fetched, verified and launched alike.
        plain = PlainPackageServer(PACKAGE, before=lambda: hold_until_the_page_heard(agent_log))
        server.routes[CHECK_PATH] = [describe(plain.url, "timestamp:1\tfile:pkg", d)]
    description = server.routes[CHECK_PATH][0]
    # "No update" until the agent's page has its hooks, so the announcement cannot be missed.
    server.routes[CHECK_PATH] = lambda: description if loaded_origins(agent_log) else (204, b"", 0)
    agent_args, page_origin = AGENT_PAGES[page_kind]
    env["ORVANE_LOCAL_CMD"] = " ".join(["/usr/bin/python3", str(AGENT), str(agent_log), *agent_args])
    shell = Shell(env, ["a", "b"], agent_log)
    try:
        # The agent is stopped (without waiting for its end) before the installer starts: the
        # events come in that order, and the second one is still waited for after the first.
        stopped = shell.wait_event("agent-stopped", 60)
        assert stopped is not None, f"the agent was never stopped; the page saw {seen(agent_log)}"
        launch = shell.wait_event("update-launch", 20)
        assert launch is not None, f"no installer start; the page saw {seen(agent_log)}"
        assert shell.wait_exit(20) == 0
    finally:
        shell.close()
        if plain:
            plain.close()

    assert launch["words"] == ["/P", "/UPDATE", "/R", "/ARGS", "a", "b"]
    assert pathlib.Path(launch["path"]).read_bytes() == PACKAGE
    agent_pid = next(x["pid"] for x in read_log(agent_log) if "pid" in x)
    [origin] = loaded_origins(agent_log)
    assert origin.startswith(page_origin), origin
    assert stopped["pid"] == agent_pid
    assert wait_until_ended(agent_pid, 10)  # SIGKILL takes effect on its own time
    page = seen(agent_log)
    assert ["update", "0.2.8", "Line one it s done"] in page
    assert not [e for e in page if e[0] == "failed"]
    # The page asked twice; one download ran.
    assert page.count(DOWNLOADING) == 1
    assert (plain.hits if plain else server.hits).count("/pkg") == 1


def test_a_package_of_another_scheme_is_announced_and_its_download_fails_to_the_page(updates):
    server, env, d = updates
    agent_log = d / "agent.jsonl"
    description = describe("ftp://127.0.0.1:9/pkg", "timestamp:1\tfile:pkg", d)
    server.routes[CHECK_PATH] = lambda: description if loaded_origins(agent_log) else (204, b"", 0)
    env["ORVANE_LOCAL_CMD"] = f"/usr/bin/python3 {AGENT} {agent_log}"
    shell = Shell(env, [], agent_log)
    try:
        def failures():
            return [e[1] for e in seen(agent_log) if e[0] == "failed"]
        assert shell.wait_until(failures, 60), f"no failure reached the page; it saw {seen(agent_log)}"
        # The page's reports travel side by side: each is waited for.
        assert shell.wait_until(lambda: ["update", "0.2.8", "Line one it s done"] in seen(agent_log), 10)
        assert shell.wait_until(lambda: DOWNLOADING in seen(agent_log), 10)
        # The HTTP client's own text: it fetches http and https only.
        assert failures()[0].startswith("Protocol") and "ftp" in failures()[0], failures()
        assert shell.wait_event("agent-stopped", 1) is None
        assert shell.proc.poll() is None
    finally:
        shell.close()
    assert not any(p.startswith("/pkg") for p in server.hits)


def test_a_failed_launch_is_told_to_the_page_shown_after_the_agent_is_back(updates):
    server, env, d = updates
    agent_log = d / "agent.jsonl"
    description = server.routes[CHECK_PATH][0]
    server.routes[CHECK_PATH] = lambda: description if loaded_origins(agent_log) else (204, b"", 0)
    # Only the first agent's page asks for the install, so the restarted one's page stays put.
    env["ORVANE_LOCAL_CMD"] = f"/usr/bin/python3 {AGENT} {agent_log} --asks-once {d / 'asked'}"
    env["ORVANE_TEST_UPDATE_LAUNCH_ERROR"] = "the installer could not start: it's a Windows program"
    shell = Shell(env, [], agent_log)
    try:
        first = shell.wait_event("agent-started", 30)
        assert first is not None
        assert shell.wait_event("update-launch", 60), f"no installer start; the page saw {seen(agent_log)}"
        restarted = shell.wait_event("agent-started", 20)
        assert restarted is not None, "the agent was not started again"
        again = restarted["pid"]
        failed = ["failed", "the installer could not start: it s a Windows program"]
        assert shell.wait_until(lambda: failed in seen(agent_log, again), 30), (
            f"the restarted agent's page saw {seen(agent_log, again)}")
        # The next check announces the update again, to that page.
        assert shell.wait_until(
            lambda: ["update", "0.2.8", "Line one it s done"] in seen(agent_log, again), 30)
        assert [e[0] for e in seen(agent_log, again)].count("failed") == 1
        assert shell.proc.poll() is None
    finally:
        shell.close()
    assert seen(agent_log, first["pid"]).count(DOWNLOADING) == 1


def test_the_splash_page_cannot_start_an_install(updates):
    server, env, d = updates
    agent_log = d / "agent.jsonl"
    env["ORVANE_LOCAL_CMD"] = f"/usr/bin/python3 {AGENT} {agent_log} --silent"
    shell = Shell(env, [], agent_log)
    try:
        assert shell.wait_event("setup-done", 30)
        assert shell.wait_until(lambda: CHECK_PATH in server.hits, 20)  # an update is pending now
        shell.send(cmd="eval", js="location.href = 'orvane-update:install'; 1", id=1)
        assert shell.wait_event("update-request-refused", 20)
        assert "/pkg" not in server.hits
        assert shell.proc.poll() is None
    finally:
        shell.close()


def lead_elsewhere_and_see_it_refused(shell, server, agent_log, other, why=None):
    """Sends "main" from the page shown to `other`, a page of another origin that asks for the
    install twice once the update is announced to it: neither request counts, and the page is told
    why each time (by default, that it is not the agent's page)."""
    shell.send(cmd="eval", js=f"location.href = {other!r}; 1", id=1)
    assert shell.wait_event("update-request-refused", 30)
    assert shell.wait_event("update-request-refused", 20)
    why = why or f"not this page ({other.rstrip('/')})."
    refused = ["failed", "Update not installed: only the page of the local agent may ask for it, " + why]
    assert shell.wait_until(lambda: seen(agent_log).count(refused) == 2, 10), seen(agent_log)
    assert "/pkg" not in server.hits
    assert shell.proc.poll() is None


def test_a_page_of_another_origin_cannot_start_an_install(updates):
    server, env, d = updates
    agent_log = d / "agent.jsonl"
    description = server.routes[CHECK_PATH][0]
    # The same page with the same hooks, but reached under another origin: the update is
    # announced only once "main" shows it there, and its page asks for the install at once.
    server.routes[CHECK_PATH] = lambda: (
        description if any(o.startswith("http://localhost:") for o in loaded_origins(agent_log))
        else (204, b"", 0))
    env["ORVANE_LOCAL_CMD"] = f"/usr/bin/python3 {AGENT} {agent_log}"
    shell = Shell(env, [], agent_log)
    try:
        assert shell.wait_until(lambda: loaded_origins(agent_log), 30)
        agent_origin = loaded_origins(agent_log)[0]
        assert agent_origin.startswith("http://127.0.0.1:")
        lead_elsewhere_and_see_it_refused(shell, server, agent_log,
                                          agent_origin.replace("127.0.0.1", "localhost") + "/")
        assert ["update", "0.2.8", "Line one it s done"] in seen(agent_log)
    finally:
        shell.close()


def test_a_failed_launch_is_told_to_the_agents_page_kept_by_a_fragment(updates):
    server, env, d = updates
    agent_log = d / "agent.jsonl"
    description = server.routes[CHECK_PATH][0]
    server.routes[CHECK_PATH] = lambda: description if loaded_origins(agent_log) else (204, b"", 0)
    # The restarted agent serves on the port of the first and announces its URL with a fragment:
    # the first agent's page, still shown, stays and is the agent's page again, where no load
    # starts. The failure is told to it, and it reports to the restarted agent.
    env["ORVANE_LOCAL_CMD"] = (f"/usr/bin/python3 {AGENT} {agent_log} --asks-once {d / 'asked'} "
                               f"--same-port {d / 'port'}")
    env["ORVANE_TEST_UPDATE_LAUNCH_ERROR"] = "the installer could not start"
    shell = Shell(env, [], agent_log)
    try:
        assert shell.wait_event("update-launch", 60), f"no installer start; the page saw {seen(agent_log)}"
        restarted = shell.wait_event("agent-started", 20)
        assert restarted is not None, "the agent was not started again"
        again = restarted["pid"]
        failed = ["failed", "the installer could not start"]
        assert shell.wait_until(lambda: failed in seen(agent_log, again), 30), (
            f"the kept page told the restarted agent {seen(agent_log, again)}")
        assert shell.wait_until(lambda: ["hash", "#again"] in seen(agent_log, again), 10)
        assert shell.proc.poll() is None
    finally:
        shell.close()
    assert len(loaded_origins(agent_log)) == 1  # the page was not loaded anew
    assert [e[0] for e in seen(agent_log)].count("failed") == 1


# The agent's server holds "main"'s first request for the announced URL; meanwhile the page shown
# is sent on by script: to the announced URL itself, to a page of another origin that redirects
# there, or to a page of another origin. A page committed at the announced URL while the agent's
# load is awaited is the agent's page and may install. The page elsewhere is no page of the
# agent's: the shell loads the announced URL again, and the agent's page installs.
@pytest.mark.parametrize("sent_to", ["announced", "redirected back", "elsewhere"])
def test_a_page_reached_while_the_agents_load_is_held(updates, sent_to):
    server, env, d = updates
    agent_log = d / "agent.jsonl"
    description = server.routes[CHECK_PATH][0]
    server.routes[CHECK_PATH] = lambda: description if loaded_origins(agent_log) else (204, b"", 0)
    env["ORVANE_LOCAL_CMD"] = f"/usr/bin/python3 {AGENT} {agent_log} --hold-first"
    shell = Shell(env, [], agent_log)
    try:
        assert shell.wait_until(lambda: any("held" in e for e in read_log(agent_log)), 30)
        port = next(e["port"] for e in read_log(agent_log) if "held" in e)
        target = {"announced": f"http://127.0.0.1:{port}/",
                  "redirected back": f"http://localhost:{port}/back",
                  "elsewhere": f"http://localhost:{port}/"}[sent_to]
        shell.send(cmd="eval", js=f"location.href = {target!r}; 1", id=1)
        if sent_to == "elsewhere":
            # (The page elsewhere may be gone before its own report of its load is sent.)
            assert shell.wait_event("agent-page-reloaded", 30), (
                f"the announced URL was not loaded again; the page saw {seen(agent_log)}")
        launch = shell.wait_event("update-launch", 60)
        assert launch is not None, f"no installer start; the page saw {seen(agent_log)}"
        # The page elsewhere, when the update was announced to it before it was replaced, asked
        # and was refused.
        refusals = ([["failed", "Update not installed: only the page of the local agent may ask "
                      "for it, and that page has not loaded yet."]] if sent_to == "elsewhere" else [])
        assert [e for e in seen(agent_log) if e[0] == "failed" and e not in refusals] == []
        assert loaded_origins(agent_log)[-1] == f"http://127.0.0.1:{port}"
        if sent_to != "elsewhere":
            assert len(loaded_origins(agent_log)) == 1
    finally:
        shell.close()


# After a failed installer start the agent is started again, and its server holds "main"'s
# requests for its announced URL until the test lets them go. Meanwhile the load is cut short: the
# page still shown (the first agent's) asks for the install, which is refused and cancels the load
# as that navigation begins; or it stops loading; or it goes to a page elsewhere, which replaces
# the load and, once the announced URL is loading again, asks in turn; or the view's web process
# ends. Each time the shell loads the announced URL again: the restarted agent's page is shown,
# and its own request installs.
@pytest.mark.parametrize("cut_short_by", ["a refused request", "a stop", "a page elsewhere",
                                          "the end of the web process"])
def test_the_restarted_agents_page_is_loaded_again_when_its_held_load_is_cut_short(
        updates, cut_short_by):
    server, env, d = updates
    agent_log = d / "agent.jsonl"
    description = server.routes[CHECK_PATH][0]
    server.routes[CHECK_PATH] = lambda: description if loaded_origins(agent_log) else (204, b"", 0)
    env["ORVANE_LOCAL_CMD"] = (f"/usr/bin/python3 {AGENT} {agent_log} "
                               f"--hold-restarted {d / 'first-agent'}")
    env["ORVANE_TEST_UPDATE_LAUNCH_ERROR"] = "the installer could not start"
    not_loaded = ("Update not installed: only the page of the local agent may ask for it, "
                  "and that page has not loaded yet.")
    shell = Shell(env, [], agent_log)

    def ask_and_see_it_refused():
        shell.send(cmd="eval", js="location.href = 'orvane-update:install'; 1", id=2)
        refused = shell.wait_event("update-request-refused", 20)
        assert refused is not None and refused["reason"] == not_loaded, refused

    try:
        assert shell.wait_event("update-launch", 60), f"no installer start; the page saw {seen(agent_log)}"
        restarted = shell.wait_event("agent-started", 20)
        assert restarted is not None, "the agent was not started again"
        again = restarted["pid"]

        def holds():
            return [e for e in read_log(agent_log) if "held" in e and e["by"] == again]

        assert shell.wait_until(holds, 30), "the restarted agent's page was never asked for"
        port = holds()[0]["port"]
        if cut_short_by == "a refused request":
            ask_and_see_it_refused()
        elif cut_short_by == "a stop":
            shell.send(cmd="eval", js="window.stop(); 1", id=2)
        elif cut_short_by == "a page elsewhere":
            shell.send(cmd="eval", js=f"location.href = 'http://localhost:{port}/'; 1", id=2)
            assert shell.wait_until(lambda: len(holds()) >= 2, 30), (
                f"the announced URL was not loaded again after the page elsewhere: {read_log(agent_log)}")
            ask_and_see_it_refused()
        else:
            shell.send(cmd="terminate_web_process", id=2)
        # (The page elsewhere may ask on its own as well, when the update is announced to it.)
        loads = 3 if cut_short_by == "a page elsewhere" else 2
        assert shell.wait_until(lambda: len(holds()) >= loads, 30), (
            f"the announced URL was not loaded again: {read_log(agent_log)}")
        pathlib.Path(f"{agent_log}.go").touch()
        page = f"http://127.0.0.1:{port}"
        assert shell.wait_until(lambda: ["loaded", page] in seen(agent_log, again), 30), (
            f"the restarted agent's page never loaded: {read_log(agent_log)}")
        # Its own request counts (no other page's could): the package is fetched, and the
        # (failing) installer start comes once more.
        assert shell.wait_event("update-launch", 60), f"no second installer start: {read_log(agent_log)}"
    finally:
        shell.close()


def wait_for_agent_page_loaded(shell, asleep=30):
    """The URL of the agent's page once "main" has finished loading it (served on 127.0.0.1)."""
    e = shell._next_event(lambda e: e.get("event") == "load-finished"
                          and e.get("uri", "").startswith("http://127.0.0.1:"), asleep)
    assert e is not None, "the agent's page never loaded"
    return e["uri"]


# The agent announces its URL again with a fragment added: "main" moves within the agent's page,
# where no load starts. That page keeps its right to install, and a page of another origin that
# it leads to gains none.
@pytest.mark.parametrize("then", ["stays", "leaves"])
def test_a_fragment_only_announcement_keeps_the_agents_page(updates, then):
    server, env, d = updates
    agent_log = d / "agent.jsonl"
    description = server.routes[CHECK_PATH][0]

    def moved():
        return ["hash", "#again"] in seen(agent_log)

    def left():
        return any(o.startswith("http://localhost:") for o in loaded_origins(agent_log))

    ready = moved if then == "stays" else (lambda: moved() and left())
    server.routes[CHECK_PATH] = lambda: description if ready() else (204, b"", 0)
    env["ORVANE_LOCAL_CMD"] = f"/usr/bin/python3 {AGENT} {agent_log}"
    shell = Shell(env, [], agent_log)
    try:
        page = wait_for_agent_page_loaded(shell)
        assert " 204 " in ask_agent(shell, page + "announce?%23again")
        assert shell.wait_until(moved, 20), (
            f"the page did not move to its fragment; it saw {seen(agent_log)}")
        if then == "stays":
            launch = shell.wait_event("update-launch", 60)
            assert launch is not None, f"no installer start; the page saw {seen(agent_log)}"
            assert not [e for e in seen(agent_log) if e[0] == "failed"]
        else:
            lead_elsewhere_and_see_it_refused(shell, server, agent_log,
                                              page.replace("127.0.0.1", "localhost"))
    finally:
        shell.close()
    assert len(loaded_origins(agent_log)) == (1 if then == "stays" else 2)


def test_a_failed_agent_restart_after_a_failed_launch_is_shown_in_the_splash_page(updates):
    server, env, d = updates
    agent_log = d / "agent.jsonl"
    description = server.routes[CHECK_PATH][0]
    server.routes[CHECK_PATH] = lambda: description if loaded_origins(agent_log) else (204, b"", 0)
    # The agent's program is there for its first start only (it removes itself as it starts), so
    # the restart after the failed launch fails.
    once = d / "agent-once"
    once.write_text(f'#!/bin/sh\nrm -f "$0"\nexec /usr/bin/python3 {AGENT} {agent_log} "$@"\n')
    once.chmod(0o755)
    env["ORVANE_LOCAL_CMD"] = str(once)
    env["ORVANE_TEST_UPDATE_LAUNCH_ERROR"] = "the installer could not start"
    shell = Shell(env, [], agent_log)
    status = "document.getElementById('m') ? location.href + ' | ' + document.getElementById('m').textContent : ''"
    try:
        launch = shell.wait_event("update-launch", 60)
        assert launch is not None, f"no installer start; the page saw {seen(agent_log)}"
        shown = []

        def could_not():
            shown.append(shell.eval(status, len(shown) + 2))
            return "Could not" in (shown[-1] or "")

        shell.wait_until(could_not, 20)
        assert shown[-1] == ("orvane://localhost/index.html | Could not start the local agent: "
                         "No such file or directory (os error 2)")
        # The update folder is kept.
        assert pathlib.Path(launch["path"]).parent.is_dir()
        assert shell.proc.poll() is None
    finally:
        shell.close()

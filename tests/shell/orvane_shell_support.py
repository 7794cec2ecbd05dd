"""Helpers for the desktop shell's integration tests: a private X server and session bus per
test, and a driver for the test build of the program (its probe speaks JSON lines on standard
input and output). Nothing here skips: a missing program or tool fails the test.
Every wait is bounded by the time of the processes that are to act (child_bounds), never by the
wall clock: a wait for the shell fails once the shell with its web processes and its agent, its
display server and its session bus have all been asleep for the wait's seconds in all, so a busy
machine slows these tests and never fails them.
(A uniquely named module, so it never collides with other test folders' helpers.)"""
import json
import os
import pathlib
import queue
import select
import subprocess
import sys
import threading

import pytest

import child_bounds
import process_ends

HERE = pathlib.Path(__file__).resolve().parent
FAKE_AGENT = HERE / "fake_agent.py"
PYTHON = "/usr/bin/python3"
PROBE_NAME = "orvane_desktop_testprobe"


def find_probe_binary() -> pathlib.Path:
    candidates = []
    if os.environ.get("ORVANE_SHELL_BUILD_DIR"):
        candidates.append(pathlib.Path(os.environ["ORVANE_SHELL_BUILD_DIR"]) / "shell" / PROBE_NAME)
    for entry in sys.path + os.environ.get("PYTHONPATH", "").split(":"):
        if entry.endswith("/python"):
            candidates.append(pathlib.Path(entry).parent / "shell" / PROBE_NAME)
    candidates.append(HERE.parents[1] / "build" / "shell" / PROBE_NAME)
    for c in candidates:
        if c.is_file():
            return c
    pytest.fail(f"{PROBE_NAME} not found (looked at {[str(c) for c in candidates]}); build it first")


def read_fd_line(fd: int, watch: child_bounds.Watch) -> str:
    """The first line on `fd`, waited for while its writer works (`watch`): child_bounds.ChildHung
    once the writer counts as hung first."""
    data = b""
    while not data.endswith(b"\n"):
        if select.select([fd], [], [], child_bounds.POLL_SECONDS)[0]:
            chunk = os.read(fd, 256)
            if not chunk:
                break
            data += chunk
        elif why := watch.hung():
            raise child_bounds.ChildHung(f"{why}, with no line written")
    return data.decode().strip()


def wait_end(proc, asleep: float, also=()) -> bool:
    """Whether `proc` ends before it (with what it started, and `also`) counts as hung, asleep for
    `asleep` seconds in all."""
    return bool(child_bounds.wait_until(lambda: proc.poll() is not None,
                                        child_bounds.Watch(proc.pid, asleep, also=also)))


def stop(proc, asleep: float, also=()) -> bool:
    """Asks `proc` to end (SIGTERM) and waits as wait_end does; kills it when it counts as hung
    first. Whether it ended when asked."""
    proc.terminate()
    if wait_end(proc, asleep, also):
        return True
    _end(proc)
    return False


def wait_until_ended(pid: int, asleep: float = 5.0) -> bool:
    """Whether process `pid` (not a child of this one) is gone, or a zombie, before it counts as
    hung: a process that is being killed ends on its own time."""
    return bool(child_bounds.wait_until(lambda: not process_running(pid),
                                        child_bounds.Watch(pid, asleep)))


class Display:
    """An Xvfb server of a chosen size on a free display number."""

    def __init__(self, width: int, height: int):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
             "-noreset"],  # what a test puts on the root window stays when its client leaves
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        try:  # the server's start is bounded by the server's own time
            self.name = ":" + read_fd_line(r, child_bounds.Watch(self.proc.pid, 10))
        except BaseException:
            _end(self.proc)  # a server whose number never came is not left running
            raise
        finally:
            os.close(r)

    def close(self):
        if not stop(self.proc, 5):
            raise child_bounds.ChildHung("display server did not end when asked")


class SessionBus:
    def __init__(self):
        self.proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            self.address = read_fd_line(self.proc.stdout.fileno(),
                                        child_bounds.Watch(self.proc.pid, 10))
        except BaseException:
            _end(self.proc)
            raise

    def close(self):
        if not stop(self.proc, 5):
            raise child_bounds.ChildHung("session bus did not end when asked")


def _end(proc):
    proc.kill()
    proc.wait()


class Shell:
    """One running shell process with its probe. `also`: more processes it works with (its display
    server, its session bus), which count with it in the bounds of its waits."""

    def __init__(self, binary, env, args=(), also=()):
        # A session of its own: a test may stop the shell from outside (process_ends.stop).
        self.proc = subprocess.Popen([str(binary), *args], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     start_new_session=True)
        self.also = tuple(also)
        self.events = queue.Queue()
        self.seen = []
        self.stderr = b""
        self._next_id = 0
        threading.Thread(target=self._read_stdout, daemon=True).start()
        threading.Thread(target=self._read_stderr, daemon=True).start()

    def _read_stdout(self):
        for raw in self.proc.stdout:
            line = raw.decode(errors="replace").rstrip("\n")
            if line.startswith("PROBE "):
                self.events.put(json.loads(line[6:]))

    def _read_stderr(self):
        self.stderr = self.proc.stderr.read()

    def watch(self, asleep):
        """The bound of a wait for this shell: it counts as hung once its processes and `also`
        have all been asleep for `asleep` seconds in all."""
        return child_bounds.Watch(self.proc.pid, asleep, also=self.also)

    def wait_until(self, predicate, asleep=5.0):
        """predicate()'s value once it holds, or its false value once this shell counts as hung
        first."""
        return child_bounds.wait_until(predicate, self.watch(asleep))

    def wait_for(self, predicate, asleep=20.0, what="event"):
        """Waits for the first probe message that satisfies predicate (earlier ones are kept)."""
        for msg in self.seen:
            if predicate(msg):
                return msg
        watch = self.watch(asleep)
        while True:
            try:
                msg = self.events.get(timeout=child_bounds.POLL_SECONDS)
            except queue.Empty:
                if self.proc.poll() is not None:
                    raise AssertionError(f"shell exited with {self.proc.returncode} while waiting for "
                                         f"{what}; seen: {self.seen}")
            else:
                self.seen.append(msg)
                if predicate(msg):
                    return msg
            if why := watch.hung():
                raise AssertionError(f"no {what} came: the shell {why}; seen: {self.seen}")

    def wait_event(self, name, asleep=20.0, **fields):
        return self.wait_for(lambda m: m.get("event") == name and
                             all(m.get(k) == v for k, v in fields.items()), asleep, name)

    def count(self, name):
        return sum(1 for m in self.seen if m.get("event") == name)

    def wait_count(self, name, n, asleep=20.0):
        """Waits until the probe has reported event `name` at least n times."""
        self.wait_for(lambda _: self.count(name) >= n, asleep, f"{n} x {name}")

    def command(self, name, asleep=10.0, **args):
        self._next_id += 1
        ident = self._next_id
        self.proc.stdin.write((json.dumps({"cmd": name, "id": ident, **args}) + "\n").encode())
        self.proc.stdin.flush()
        return self.wait_for(lambda m: m.get("id") == ident, asleep, f"reply to {name}")

    def eval(self, js):
        reply = self.command("eval", js=js)
        assert reply["ok"], reply
        return reply["value"]

    def wait_for_js(self, js, predicate, asleep=15.0):
        replies = []

        def met():
            replies.append(self.command("eval", js=js))
            return replies[-1]["ok"] and predicate(replies[-1].get("value"))

        if not self.wait_until(met, asleep):
            raise AssertionError(f"{js} never met the condition; last value "
                                 f"{replies[-1].get('value')!r}")
        return replies[-1].get("value")

    def _finished_loads(self):
        """The load-finished messages of loads the web view was let go to (navigation-allowed at
        the same URI before). A load that a newer navigation cuts short finishes too, under the
        URI the view shows by then: none yet, or the newer navigation's, before that one is let
        through; such a finish is no load of that URI."""
        allowed, finished = [], []
        for m in self.seen:
            if m.get("event") == "navigation-allowed":
                allowed.append(m["uri"])
            elif m.get("event") == "load-finished" and m["uri"] in allowed:
                allowed.remove(m["uri"])
                finished.append(m)
        return finished

    def loads(self):
        """The URIs of the loads that finished, in order (_finished_loads)."""
        return [m["uri"] for m in self._finished_loads()]

    def wait_loaded(self, match, what, asleep=20.0):
        """Waits until a load of a URI for which match(uri) holds has finished (loads()): its
        load-finished message."""
        return self.wait_for(lambda m: m.get("event") == "load-finished" and match(m["uri"])
                             and any(m is load for load in self._finished_loads()), asleep, what)

    def wait_exit(self, asleep=15.0):
        if not wait_end(self.proc, asleep, self.also):
            raise AssertionError(f"the shell did not exit; its processes were asleep for {asleep} s")
        return self.proc.returncode

    def kill(self):
        if self.proc.poll() is None:
            _end(self.proc)  # killed, it ends on its own time


class ShellEnv:
    """Builds shells that share one display and one session bus."""

    def __init__(self, binary, tmp_path, width, height):
        self.binary = binary
        self.tmp = tmp_path
        self.display = Display(width, height)
        try:
            self.bus = SessionBus()
        except BaseException:
            self.display.close()
            raise
        # The display server and the session bus work for the shells: they count with them in
        # the bounds of waits (the bus is named here only; child_bounds finds a display server
        # from DISPLAY too).
        self.helpers = (self.display.proc.pid, self.bus.proc.pid)
        self.shells = []
        self.agent_log = tmp_path / "agent.log"
        runtime = tmp_path / "runtime"
        runtime.mkdir(mode=0o700)
        self.base_env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(tmp_path),
            "XDG_RUNTIME_DIR": str(runtime),
            "DISPLAY": self.display.name,
            "DBUS_SESSION_BUS_ADDRESS": self.bus.address,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1",
        }

    def agent_cmd(self, mode, grandchild=False):
        helpers = ",".join(str(pid) for pid in self.helpers)
        cmd = f"{PYTHON} {FAKE_AGENT} --log {self.agent_log} --mode {mode} --shell-helpers {helpers}"
        return cmd + (" --grandchild" if grandchild else "")

    def start(self, agent_cmd=None, binary=None, args=(), **extra_env):
        env = dict(self.base_env)
        if agent_cmd is not None:
            env["ORVANE_LOCAL_CMD"] = agent_cmd
        env.update(extra_env)
        shell = Shell(binary or self.binary, env, args, also=self.helpers)
        self.shells.append(shell)
        return shell

    def agent_entries(self):
        if not self.agent_log.exists():
            return []
        return [json.loads(line) for line in self.agent_log.read_text().splitlines() if line]

    def agent_starts(self):
        return [e for e in self.agent_entries() if "start" in e]

    def requests(self):
        return [e["request"] for e in self.agent_entries()
                if "request" in e and e["request"] != "/favicon.ico"]

    def main_windows(self):
        """Ids of the top-level windows titled "Orvane" that belong to the program (the tray's
        fallback icon window has the same title but the application id as its class)."""
        out = process_ends.run(["xwininfo", "-display", self.display.name, "-root", "-tree"],
                               capture_output=True, text=True).stdout
        return [line.split()[0] for line in out.splitlines()
                if f'"Orvane": ("{PROBE_NAME}"' in line]

    def window_geometry(self):
        """Window "main"'s geometry as the X server has it (physical pixels)."""
        ids = self.main_windows()
        assert len(ids) == 1, ids
        out = process_ends.run(["xwininfo", "-display", self.display.name, "-id", ids[0]],
                               capture_output=True, text=True).stdout
        fields = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            fields[key] = value.strip()
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def window_count(self):
        return len(self.main_windows())

    def close(self):
        for s in self.shells:
            s.kill()
        # Anything the fake agents left behind is ended here, so a failed test leaks nothing.
        for e in self.agent_starts():
            for pid in (e["start"], e.get("grandchild")):
                if pid and process_running(pid):
                    os.kill(pid, 9)
        try:
            self.bus.close()
        finally:
            self.display.close()


def process_running(pid: int) -> bool:
    """True while the process exists and is not a zombie."""
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] != "Z"


def publish_work_area(display_name: str, x: int, y: int, width: int, height: int):
    """Publishes a desktop work area on the root window the way a window manager does: the
    _NET_WORKAREA rectangle, listed in _NET_SUPPORTED, with a _NET_SUPPORTING_WM_CHECK window
    (the root itself) so that GDK believes the hint, and makes the screen's output the primary
    one (GDK applies the hint to the primary monitor only). As with a panel along an edge."""
    import ctypes
    import ctypes.util

    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                    ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display_name.encode())
    assert dpy, f"cannot open display {display_name}"
    try:
        root = x11.XDefaultRootWindow(dpy)
        atom = lambda name: x11.XInternAtom(dpy, name.encode(), 0)
        XA_ATOM, XA_CARDINAL, XA_WINDOW, REPLACE = 4, 6, 33, 0

        def put(name, kind, values):
            data = (ctypes.c_ulong * len(values))(*values)  # format 32 is passed as longs
            x11.XChangeProperty(dpy, root, atom(name), kind, 32, REPLACE, data, len(values))

        put("_NET_SUPPORTING_WM_CHECK", XA_WINDOW, [root])
        put("_NET_SUPPORTED", XA_ATOM, [atom("_NET_WORKAREA"), atom("_NET_CURRENT_DESKTOP")])
        put("_NET_CURRENT_DESKTOP", XA_CARDINAL, [0])
        put("_NET_WORKAREA", XA_CARDINAL, [x, y, width, height])

        class ScreenResources(ctypes.Structure):
            _fields_ = [("timestamp", ctypes.c_ulong), ("config_timestamp", ctypes.c_ulong),
                        ("ncrtc", ctypes.c_int), ("crtcs", ctypes.POINTER(ctypes.c_ulong)),
                        ("noutput", ctypes.c_int), ("outputs", ctypes.POINTER(ctypes.c_ulong)),
                        ("nmode", ctypes.c_int), ("modes", ctypes.c_void_p)]

        xrandr = ctypes.CDLL(ctypes.util.find_library("Xrandr") or "libXrandr.so.2")
        xrandr.XRRGetScreenResources.restype = ctypes.POINTER(ScreenResources)
        xrandr.XRRGetScreenResources.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xrandr.XRRSetOutputPrimary.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        xrandr.XRRFreeScreenResources.argtypes = [ctypes.POINTER(ScreenResources)]
        resources = xrandr.XRRGetScreenResources(dpy, root)
        assert resources and resources.contents.noutput > 0
        xrandr.XRRSetOutputPrimary(dpy, root, resources.contents.outputs[0])
        xrandr.XRRFreeScreenResources(resources)
        x11.XSync(dpy, 0)
    finally:
        x11.XCloseDisplay(dpy)

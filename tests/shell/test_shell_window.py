"""Window "main": docked placement, the embedded splash page, the navigation filter, and the
exit status when the window is closed."""
import http.server
import json
import threading

import pytest

import process_ends
from orvane_shell_support import process_running, publish_work_area, wait_until_ended

SPLASH = "orvane://localhost/index.html"


def window_state_reaches(shell, rect):
    """The size and position requests are applied asynchronously: poll until they hold."""
    def matches():
        state = shell.command("state")
        return (state["x"], state["y"], state["width"], state["height"]) == rect
    return shell.wait_until(matches, asleep=10)


def start_and_wait_for_splash(shell_env, **kw):
    shell = shell_env.start(agent_cmd=shell_env.agent_cmd("silent"), **kw)
    shell.wait_event("setup-done")
    shell.wait_event("load-finished", uri=SPLASH)
    return shell


def test_main_window_docked_showing_the_splash_page_and_close_exits_zero(shell_env):
    shell = start_and_wait_for_splash(shell_env)
    assert window_state_reaches(shell, (1440, 0, 480, 1032))
    state = shell.command("state")
    assert state["title"] == "Orvane"
    assert state["keep_above"] is False
    assert shell.wait_until(lambda: shell_env.window_geometry() == (1440, 0, 480, 1032))
    hints = process_ends.run(["xprop", "-display", shell_env.display.name, "-id",
                              shell_env.main_windows()[0], "WM_NORMAL_HINTS"],
                             capture_output=True, text=True).stdout
    assert "minimum size: 380 by 500" in hints

    page = shell.eval("""JSON.stringify({
        title: document.title,
        mark: document.querySelector('.d').textContent,
        name: document.querySelector('b').textContent,
        status: document.getElementById('m').textContent,
        statusClass: document.getElementById('m').className,
        background: getComputedStyle(document.body).backgroundColor,
        scripts: document.scripts.length,
        html: document.documentElement.outerHTML.length})""")
    page = json.loads(page)
    assert page["title"] == "Orvane"
    assert page["mark"] == "\u25c6"
    assert page["name"] == "Orvane"
    assert page["status"] == "Starting the local agent\u2026"
    assert page["statusClass"] == "m"
    assert page["background"] == "rgb(17, 20, 24)"
    assert page["scripts"] == 0

    agent_pid = shell_env.agent_starts()[0]["start"]
    assert process_running(agent_pid)
    assert shell.command("close")["ok"]
    assert shell.wait_exit() == 0
    assert wait_until_ended(agent_pid)


def test_placement_uses_the_monitors_full_area_not_its_work_area(shell_env):
    # A 40-pixel panel along the top: the window still docks at the monitor's top edge, with the
    # height worked out from the monitor's full height.
    publish_work_area(shell_env.display.name, 0, 40, 1920, 1040)
    shell = start_and_wait_for_splash(shell_env)
    assert shell.command("state")["workarea"] == [0, 40, 1920, 1040]  # GDK sees the panel
    assert window_state_reaches(shell, (1440, 0, 480, 1032))
    assert shell.wait_until(lambda: shell_env.window_geometry() == (1440, 0, 480, 1032))
    shell.command("tray", item="quit")
    assert shell.wait_exit() == 0


@pytest.mark.parametrize("shell_env,scale,logical,physical", [
    # Too narrow for 0.4 of the width: clamped to the minimum, still ending at the right edge.
    ((800, 600), 1, (420, 0, 380, 552), (420, 0, 380, 552)),
    # At scale 2 the monitor is 960 x 540 logical: 384 wide, and the height clamped to 500.
    ((1920, 1080), 2, (576, 0, 384, 500), (1152, 0, 768, 1000)),
], indirect=["shell_env"])
def test_placement_is_clamped_and_scaled(shell_env, scale, logical, physical):
    shell = start_and_wait_for_splash(shell_env, GDK_SCALE=str(scale))
    assert window_state_reaches(shell, logical)
    assert shell.wait_until(lambda: shell_env.window_geometry() == physical)


class OtherSite:
    """A plain page server on another local port: a site that is neither the splash page nor the
    agent's page."""

    def __init__(self):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = f"<!doctype html><title>other {self.path}</title>".encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *a):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()  # shutdown() has ended its loop


@pytest.fixture
def other_site():
    site = OtherSite()
    yield site
    site.close()


def test_every_navigation_loads_but_the_update_scheme(shell_env, other_site):
    shell = shell_env.start(agent_cmd=shell_env.agent_cmd("ready"))
    first = shell.wait_loaded(lambda u: u.endswith("/first"), what="agent page")["uri"]
    port = shell_env.agent_starts()[0]["port"]
    elsewhere = f"http://127.0.0.1:{other_site.port}/elsewhere"
    # Each navigation is awaited before the next, since a newer one may cancel one that has not
    # been decided yet. A site on another local port loads like any other.
    shell.eval(f"location.href = {elsewhere!r}; 'ok'")
    shell.wait_loaded(lambda u: u == elsewhere, what=elsewhere)
    assert shell.eval("document.title") == "other /elsewhere"
    # Its request for an update is refused and does not count: it is not the agent's page.
    shell.eval("location.href = 'orvane-update://install'; 'ok'")
    shell.wait_event("update-requested", uri="orvane-update://install")
    shell.wait_event("update-request-refused")
    # A link back to the agent's page.
    shell.eval(f"location.href = 'http://127.0.0.1:{port}/next'; 'ok'")
    shell.wait_loaded(lambda u: u == f"http://127.0.0.1:{port}/next", what="/next")
    # (The splash page may or may not finish loading before the agent's ready line arrives.)
    assert [u for u in shell.loads() if u != SPLASH] == [
        first, elsewhere, f"http://127.0.0.1:{port}/next"]
    # From the agent's page the request counts (with no update waiting, it then does nothing).
    shell.eval("location.href = 'orvane-update:again'; 'ok'")
    shell.wait_event("update-requested", uri="orvane-update:again")
    shell.command("state")  # answered after whatever the request reported
    assert shell.count("update-request-refused") == 1
    # No new window.
    assert shell.eval(f"String(window.open('http://127.0.0.1:{port}/popup'))") == "null"
    assert "/popup" not in shell_env.requests()
    assert shell_env.window_count() == 1
    # A scheme that only begins like the update scheme is another scheme, and is let through
    # (nothing serves it, so the view then shows its error page).
    shell.eval("location.href = 'orvane-updates:x'; 'ok'")
    shell.wait_event("navigation-allowed", uri="orvane-updates:x")
    assert shell.count("update-requested") == 2
    shell.command("tray", item="quit")
    assert shell.wait_exit() == 0


def test_the_agents_page_moved_by_its_own_script_may_still_ask_for_an_update(shell_env):
    shell = shell_env.start(agent_cmd=shell_env.agent_cmd("fragment"))
    shell.wait_loaded(lambda u: u.endswith("/first"), what="agent page")
    base = f"http://127.0.0.1:{shell_env.agent_starts()[0]['port']}"
    # The page moves itself to /sub, and the agent then announces a fragment of that URL: the
    # view moves within the page and loads nothing.
    shell.eval("history.pushState({}, '', '/sub'); 'ok'")
    shell.wait_event("uri-changed", uri=f"{base}/sub")
    (shell_env.agent_log.parent / (shell_env.agent_log.name + ".go")).touch()
    shell.wait_for_js("location.hash", lambda v: v == "#x")
    assert shell.eval("document.title") == "fake-agent /first"
    assert shell_env.requests() == ["/first"]
    # It is still the agent's page, and its request for an update counts.
    shell.eval("location.href = 'orvane-update:install'; 'ok'")
    shell.wait_event("update-requested", uri="orvane-update:install")
    shell.command("state")  # answered after whatever the request reported
    assert shell.count("update-request-refused") == 0, shell.seen
    shell.command("tray", item="quit")
    assert shell.wait_exit() == 0


def test_failed_start_exits_101_without_window_or_agent(shell_env):
    shell = shell_env.start(agent_cmd=shell_env.agent_cmd("silent"), DISPLAY=":99999")
    assert shell.wait_exit() == 101
    assert shell.wait_until(
        lambda: b"error while building Orvane Desktop: cannot open the display" in shell.stderr)
    assert shell_env.agent_starts() == []
    assert shell_env.window_count() == 0

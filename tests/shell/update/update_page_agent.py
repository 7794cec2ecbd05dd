#!/usr/bin/python3
"""A stand-in agent for the updater's end-to-end test: serves a page on 127.0.0.1 that defines
the update hooks, reports every hook call back, and asks for the install (twice, quickly) when an
update is first announced to it. Logs JSON lines to the file named by its first argument; each
report names the agent process that received it ("by").

    update_page_agent.py LOG [--silent] [--asks-once MARKER] [--same-port FILE]
                         [--redirect | --data-page | --hold-first | --hold-restarted MARKER]
                         serve --port 0

With --silent it never reports ready, so window "main" stays on the splash page. With --asks-once
only the agent that finds no MARKER file (and makes it) serves a page that asks for the install.
With --redirect it announces http://127.0.0.1:PORT/ and redirects a request for it to
http://localhost:PORT/, where the page is served. With --data-page it announces the page itself as
a data: URL (an opaque origin), whose reports go to http://127.0.0.1:PORT/seen. With
--same-port FILE the first agent writes its port to FILE, and an agent started after it serves on
that port and announces its URL with the fragment "#again", which the page still shown there
only moves to. With --hold-first the first request gets no answer until a page has reported that it
loaded (it logs the hold and its port), so "main"'s own load of the announced URL is still under
way while the page shown is sent on. With --hold-restarted MARKER the agent that finds no MARKER
file makes it and holds nothing; an agent started after it holds every request for its announced
URL (host 127.0.0.1, path /) until the file LOG.go exists, logging each hold with its port and
process id. A request for /back redirects to the announced URL. A request for /announce?SUFFIX
makes it announce its URL again with SUFFIX (percent-decoded) appended.

What it waits for (the agent before it to free the port, a page to load) it waits for while the
shell that started it works: it gives up once the shell's processes (with this one) and its
display server have all been asleep for the wait's seconds, never on the wall clock.
"""
import base64
import http.server
import json
import os
import pathlib
import sys
import threading
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))  # the tests folder
import child_bounds  # noqa: E402

SHELL = os.getppid()

PAGE = b"""<!doctype html><html><head><meta charset="utf-8"><title>agent</title><script>
function report(entry) { fetch('SEEN', {method: 'POST', mode: 'no-cors', body: JSON.stringify(entry)}); }
var asks = ASKS;
window.__orvaneUpdate = function (version, notes) {
  report(['update', version, notes]);
  if (!asks) return;
  asks = false;
  setTimeout(function () { location.href = 'orvane-update:install'; }, 50);
  setTimeout(function () { location.href = 'orvane-update://again?x=1'; }, 150);
};
window.__orvaneUpdateProgress = function (text) { report(['progress', text]); };
window.__orvaneUpdateFailed = function (text) { report(['failed', text]); };
window.addEventListener('hashchange', function () { report(['hash', location.hash]); });
report(['loaded', location.origin]);
</script></head><body>agent</body></html>"""


def serve_on_the_first_agents_port(handler):
    """The agent's server, and whether it took over the port of an agent before it."""
    if "--same-port" not in sys.argv:
        return http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler), False
    port_file = sys.argv[sys.argv.index("--same-port") + 1]
    try:
        with open(port_file, encoding="utf-8") as f:
            port = int(f.read())
    except FileNotFoundError:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        with open(port_file, "w", encoding="utf-8") as f:
            f.write(str(server.server_address[1]))
        return server, False

    def serve():
        try:
            return http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        except OSError:  # the agent before may not have ended yet
            return None

    server = child_bounds.wait_until(serve, child_bounds.Watch(SHELL, 30))
    if server is None:
        raise OSError(f"port {port} stayed taken")
    return server, True


def first_start(option):
    """Whether this is the first start of the agent with `option`, whose value names a file that
    the first start makes."""
    try:
        with open(sys.argv[sys.argv.index(option) + 1], "x"):
            return True
    except FileExistsError:
        return False


def main():
    log_path = sys.argv[1]
    lock = threading.Lock()
    asks = "--asks-once" not in sys.argv or first_start("--asks-once")
    page = PAGE.replace(b"ASKS", b"true" if asks else b"false")
    redirect = "--redirect" in sys.argv
    hold_first = threading.Semaphore(1 if "--hold-first" in sys.argv else 0)
    hold_announced = "--hold-restarted" in sys.argv and not first_start("--hold-restarted")
    go = pathlib.Path(log_path + ".go")
    page_loaded = threading.Event()

    def log(entry):
        with lock, open(log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if self.path.startswith("/announce?"):
                suffix = urllib.parse.unquote(self.path[len("/announce?"):])
                print(f"ORVANE_LOCAL_READY {announced}{suffix}", flush=True)
                self.send_response(204)
                self.end_headers()
                return
            if (hold_announced and self.path == "/" and not go.exists()
                    and self.headers.get("Host", "").startswith("127.0.0.1:")):
                log({"held": self.path, "port": server.server_address[1], "by": os.getpid()})
                child_bounds.wait_until(go.exists, child_bounds.Watch(SHELL, 60))
            if hold_first.acquire(blocking=False):
                log({"held": self.path, "port": server.server_address[1]})
                child_bounds.wait_until(page_loaded.is_set, child_bounds.Watch(SHELL, 60))
            if self.path == "/back":
                self.send_response(302)
                self.send_header("Location", here)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if redirect and self.headers.get("Host", "").startswith("127.0.0.1:"):
                self.send_response(302)
                self.send_header("Location", f"http://localhost:{server.server_address[1]}/")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            seen = json.loads(body)
            log({"seen": seen, "by": os.getpid()})
            if seen[0] == "loaded":
                page_loaded.set()
            self.send_response(204)
            self.end_headers()

        def log_message(self, *a):
            pass

    server, again = serve_on_the_first_agents_port(Handler)
    here = f"http://127.0.0.1:{server.server_address[1]}/"
    if "--data-page" in sys.argv:
        page = page.replace(b"SEEN", here.encode() + b"seen")
        announced = "data:text/html;base64," + base64.b64encode(page).decode()
    else:
        page = page.replace(b"SEEN", b"/seen")
        announced = here + ("#again" if again else "")
    log({"pid": os.getpid(), "shell": SHELL, "args": sys.argv[2:]})
    if "--silent" not in sys.argv:
        print(f"ORVANE_LOCAL_READY {announced}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

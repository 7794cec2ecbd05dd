#!/usr/bin/python3
"""A stand-in for the local agent: serves small pages on 127.0.0.1, prints ready lines on its
standard output as the chosen mode says, and logs what it sees (its arguments, every request)
as JSON lines, so tests can tell what the shell did.

    fake_agent.py --log FILE --mode MODE [--grandchild] [--shell-helpers PID,...]
                  <arguments the shell adds>

What it waits for (the test's go-ahead, the shell's request) it waits for while the shell that
started it works: it gives up once the shell's processes (with this one) and the shell's helpers
(its display server and session bus) have all been asleep for the wait's seconds, never on the
wall clock.
"""
import http.server
import json
import os
import pathlib
import subprocess
import sys
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))  # the tests folder
import child_bounds  # noqa: E402


def main():
    initial_fds = sorted(int(n) for n in os.listdir("/proc/self/fd"))  # before we open anything
    shell = os.getppid()
    args = sys.argv[1:]
    log_path = args[args.index("--log") + 1]
    mode = args[args.index("--mode") + 1]
    grandchild = "--grandchild" in args
    helpers = ()
    if "--shell-helpers" in args:
        helpers = [int(pid) for pid in args[args.index("--shell-helpers") + 1].split(",")]
    rest, i = [], 0  # the arguments the shell added
    while i < len(args):
        if args[i] in ("--log", "--mode", "--shell-helpers"):
            i += 2
        elif args[i] == "--grandchild":
            i += 1
        else:
            rest.append(args[i])
            i += 1
    log_lock = threading.Lock()

    def log(entry):
        with log_lock, open(log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    requested = threading.Event()

    def wait_for_shell(condition, asleep):
        child_bounds.wait_until(condition, child_bounds.Watch(shell, asleep, also=helpers))

    def go_file():
        return os.path.exists(log_path + ".go")

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            log({"request": self.path})
            if self.path != "/favicon.ico":
                requested.set()
            body = (f"<!doctype html><html><head><title>fake-agent {self.path}</title></head>"
                    f"<body><p id='seen'>{self.path}</p></body></html>").encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *a):
            pass

    # "elsewhere" serves on another loopback address than the usual one.
    host = "127.0.0.2" if mode == "elsewhere" else "127.0.0.1"
    server = http.server.ThreadingHTTPServer((host, 0), Handler)
    port = server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()
    child = None
    if grandchild:  # it lives as long as the test process (the shell's parent), unless killed
        test_process = int(open(f"/proc/{shell}/stat").read().rsplit(")", 1)[1].split()[1])
        child = subprocess.Popen([sys.executable, "-c", "import os, select, sys; "
                                  "select.select([os.pidfd_open(int(sys.argv[1]))], [], [])",
                                  str(test_process)])
    log({"start": os.getpid(), "argv": rest, "port": port, "grandchild": child.pid if child else None,
         "pgid": os.getpgid(0), "stdin_is_null": os.path.samefile("/proc/self/fd/0", "/dev/null"),
         "fds": initial_fds})

    out = sys.stdout.buffer
    def say(line: bytes):
        out.write(line)
        out.flush()

    base = f"http://{host}:{port}"
    if mode == "ready":
        say(f"ORVANE_LOCAL_READY {base}/first\n".encode())
    elif mode == "twice":
        say(f"ORVANE_LOCAL_READY {base}/first\n".encode())
        wait_for_shell(requested.is_set, 10)
        # The second line comes once the test has seen the first page finish loading (it creates
        # "<log>.go"), so a slow machine cannot cut the first load short.
        wait_for_shell(go_file, 10)
        say(f"ORVANE_LOCAL_READY  {base}/second \r\n".encode())
    elif mode == "fragment":
        # Once the test has seen the first page and moved it by script (it creates "<log>.go"), a
        # fragment of the URL the page moved to.
        say(f"ORVANE_LOCAL_READY {base}/first\n".encode())
        wait_for_shell(go_file, 60)
        say(f"ORVANE_LOCAL_READY {base}/sub#x\n".encode())
    elif mode == "long-data":
        # A page carried whole in its URL, longer than a pipe's buffer: 80 KiB.
        head = "ORVANE_LOCAL_READY data:text/html,<title>long</title>"
        say(f"{head}<p>{'a' * (80 * 1024 - len(head) - 3)}\r\n".encode())
    elif mode == "elsewhere":
        say(f"ORVANE_LOCAL_READY {base}/caf\u00e9?q=a b\n".encode())
    elif mode == "hostile":
        for line in [
            b"starting up\n",
            f"ORVANE_LOCAL_READY\t{base}/tab\n".encode(),
            f"orvane_local_ready {base}/lower\n".encode(),
            b"ORVANE_LOCAL_READY /relative\n",
            b"ORVANE_LOCAL_READY \n",
            f"ORVANE_LOCAL_READY {base}:99999/badport\n".encode(),
            b"x" * 200_000 + f"ORVANE_LOCAL_READY {base}/long\n".encode(),
            f"ORVANE_LOCAL_READY {base}/first\n".encode(),
        ]:
            say(line)
        wait_for_shell(requested.is_set, 10)
        # A line that is not UTF-8 ends the shell's reading: the ready line after it is never
        # acted on. More than a pipe's worth of lines follows it, so once they are all written
        # the shell has read past the ready line.
        say(b"\xff\xfe not utf-8 \xc0\xaf\n")
        say(f"ORVANE_LOCAL_READY {base}/final\n".encode())
        say(b"filler line\n" * 40_000)
        log({"drained": True})
    elif mode == "international":
        # Hosts that need domain to ASCII: two the shell must refuse (an "xn--" label that does
        # not decode, a label against the bidi rule), one it loads in its ASCII form, then, once
        # the test has seen that one (it creates "<log>.go"), fullwidth digits and ideographic
        # full stops that read as this server's address.
        for line in [
            f"ORVANE_LOCAL_READY http://xn--pokxncvks:{port}/bad-ace\n",
            f"ORVANE_LOCAL_READY http://\u05d0a:{port}/bad-bidi\n",
            f"ORVANE_LOCAL_READY http://b\u00fccher.example:{port}/idn\n",
        ]:
            say(line.encode())
        wait_for_shell(go_file, 10)
        say(f"ORVANE_LOCAL_READY http://\uff11\uff12\uff17\u3002\uff10\u3002\uff10\u3002\uff11:{port}/first\n"
            .encode())
    elif mode == "silent":
        pass
    # Keep serving; keep writing now and then, so a reader that stopped draining would kill us.
    while True:
        time.sleep(0.2)
        try:
            say(b"tick\n")
        except BrokenPipeError:
            log({"broken_pipe": True})
            return

if __name__ == "__main__":
    main()

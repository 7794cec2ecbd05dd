"""Shared pieces of the updater's integration tests: locating the built programs, a test CA and
server certificate made per run, throwaway signing keys, a fake update server on 127.0.0.1, and a
plain http server for a package."""

import os
import pathlib
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def find_built(env_name, relative):
    """A program of the build tree: from `env_name`, or next to the package folder on sys.path."""
    explicit = os.environ.get(env_name)
    if explicit:
        return pathlib.Path(explicit)
    for entry in sys.path:
        p = pathlib.Path(entry)
        if p.name == "python" and (p.parent / relative).exists():
            return p.parent / relative
    raise RuntimeError(f"{relative} not found: build the tree and run with PYTHONPATH=<build>/python")


HARNESS = find_built("ORVANE_UPDATE_HARNESS", "tests/shell/update/orvane_update_harness")


def keygen(directory):
    subprocess.run([str(HARNESS), "keygen", str(directory)], check=True)


def sign(key_dir, data, comment, scratch):
    f = pathlib.Path(scratch) / "package.bin"
    f.write_bytes(data)
    return subprocess.run([str(HARNESS), "sign", str(key_dir), str(f), comment], check=True,
                          capture_output=True, text=True).stdout


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_ca_and_server_cert(d):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
            "-days", "2", "-subj", "/CN=Orvane test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=d)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=127.0.0.1", cwd=d)
    (d / "ext.cnf").write_text("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf", cwd=d)


class FakeUpdateServer:
    """Routes map a path to a list of (status, body, delay[, headers]) answers, the last one
    repeating, or to a function that returns the answer. `requests` keeps the path and headers
    of every request."""

    def __init__(self, certdir):
        self.routes = {}
        self.hits = []
        self.requests = []
        server = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                server.hits.append(self.path)
                server.requests.append((self.path, dict(self.headers)))
                answers = server.routes.get(self.path, [(404, b"", 0)])
                if callable(answers):
                    answer = answers()
                else:
                    answer = answers.pop(0) if len(answers) > 1 else answers[0]
                status, body, delay = answer[:3]
                time.sleep(delay)
                self.send_response(status)
                for name, value in (answer[3] if len(answer) > 3 else {}).items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(certdir / "server.pem", certdir / "server.key")
        self.httpd.socket = ctx.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"https://127.0.0.1:{self.port}{path}"

    def close(self):
        if self.thread.is_alive():
            self.httpd.shutdown()
            self.httpd.server_close()


class PlainPackageServer:
    """Serves one package over plain http on 127.0.0.1 and counts the requests. `before`, when
    given, is called before each answer (and may hold it back)."""

    def __init__(self, package, before=None):
        hits = self.hits = []

        class Plain(BaseHTTPRequestHandler):
            def do_GET(self):
                hits.append(self.path)
                if before:
                    before()
                self.send_response(200)
                self.send_header("Content-Length", str(len(package)))
                self.end_headers()
                self.wfile.write(package)

            def log_message(self, *args):
                pass

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Plain)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/pkg"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        if self.thread.is_alive():
            self.httpd.shutdown()
            self.httpd.server_close()
            self.thread.join()  # shutdown() has ended its loop

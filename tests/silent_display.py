"""A display that accepts connections and never answers until it hangs up: a listening UNIX socket
under /tmp/.X11-unix that no X server uses. What connects to it (SDL's start, a render Context
being made) waits inside the opening of its connection until the hang-up, when every connection
goes at once and later ones are closed as they come."""
import os
import socket
import threading

from child_bounds import set_while_alive

FOLDER = "/tmp/.X11-unix"


def _listening_socket():
    """(display number, listening socket, path) for a display number no server uses, or None."""
    try:
        with open("/proc/net/unix") as f:
            in_use = f.read()
    except OSError:
        in_use = ""
    for number in range(2000 + os.getpid() % 5000, 7100):
        path = f"{FOLDER}/X{number}"
        if os.path.exists(path) or os.path.exists(f"/tmp/.X{number}-lock") or \
                f"@{path}\n" in in_use:
            continue
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            server.bind(path)
        except OSError:
            server.close()
            continue
        server.listen(16)
        return number, server, path
    return None


class SilentDisplay:
    """Made by open(). `name` is the display's name (":N"); `accepted` is set once a connection
    has been taken in."""

    def __init__(self, number, server, path):
        self.name = f":{number}"
        self.accepted = threading.Event()
        self._server, self._path = server, path
        self._lock = threading.Lock()
        self._connections = []
        self._hung_up = False
        self._acceptor = threading.Thread(target=self._accept, daemon=True)
        self._acceptor.start()

    @classmethod
    def open(cls):
        """A silent display, or None when no socket for one could be made."""
        made = _listening_socket()
        return None if made is None else cls(*made)

    def _accept(self):
        while True:
            try:
                connection, _ = self._server.accept()
            except OSError:
                return  # closed
            with self._lock:
                if self._hung_up:
                    connection.close()
                    continue
                self._connections.append(connection)
            self.accepted.set()

    def connect(self, target, daemon=False):
        """Runs `target` (which makes a Context or a Window) on a thread of its own with DISPLAY
        naming this display, until it has connected (however long a busy machine takes), then sets
        DISPLAY back. Returns the thread and whether it connected (False once it ended without)."""
        real_display = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = self.name
        thread = threading.Thread(target=target, daemon=daemon)
        thread.start()
        try:
            connected = set_while_alive(self.accepted, thread)
        finally:
            if real_display is None:
                del os.environ["DISPLAY"]
            else:
                os.environ["DISPLAY"] = real_display
        return thread, connected

    def hang_up(self):
        """Closes every connection, and from now on each one as it comes."""
        with self._lock:
            self._hung_up = True
            connections, self._connections = self._connections, []
        for connection in connections:
            connection.close()

    def close(self):
        """Hangs up and removes the socket."""
        self.hang_up()
        try:
            self._server.shutdown(socket.SHUT_RDWR)  # wakes the acceptor
        except OSError:
            pass
        self._server.close()
        self._acceptor.join()
        os.unlink(self._path)

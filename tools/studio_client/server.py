"""Serves the headless Studio interface to one browser at a time over a WebSocket on 127.0.0.1.

The interface object opens no connection of its own: this server moves its byte strings. A
connection's first message is its Hello, answered with the interface's reply (or closed with the
refusal text); every later binary message is an Input snapshot. The caller runs the frames on
its own thread through `run_frame`, which sends each batch the interface hands out.

The browser acknowledges each frame by sending its index back as a text message (the decimal
number). The server hands out a new frame only while the browser has acknowledged all but at most
`max_unacked` of the frames handed out to it: a browser slower than the interface's 60 frames a
second gets frames at its own pace, each at most that many frames old, instead of a backlog
that grows until the socket's buffers fill. A browser that stays that far behind for
STALL_WARNING seconds (one that never acknowledges, or acknowledges in another form) gets one
warning on this module's logger, and another only after it caught up and fell behind again.
"""
import ipaddress
import logging
import socket
import threading
import time

from .websocket import (CLOSE_NORMAL, CLOSE_POLICY, ConnectionClosed, WebSocket,
                        WebSocketError)

HELLO_TIMEOUT = 10.0  # seconds a new connection has for its handshake and Hello
MAX_UNACKED = 4  # frames handed out that the browser has not acknowledged yet, at most
ACK_WAIT = 0.01  # seconds run_frame waits for an acknowledgement before it reports no frame
MAX_ACK_DIGITS = 20  # a frame index is a 64-bit counter
STALL_WARNING = 2.0  # seconds a browser stays max_unacked frames behind before a warning

logger = logging.getLogger(__name__)


def parse_acknowledgement(text):
    """The frame index a browser's text message acknowledges, or None when it is not one."""
    text = text.strip()
    if not 0 < len(text) <= MAX_ACK_DIGITS or not text.isascii() or not text.isdigit():
        return None
    return int(text)


class StudioServer:
    """`ui` is a kinevo._studio.headless_ui.HeadlessUi. Listens on 127.0.0.1 only; `port` 0 picks
    a free one (see `port`). `max_unacked` is how many frames the browser may be behind its
    acknowledgements before the server waits for it. `clock` gives the seconds by which a stalled
    browser is timed (time.monotonic). Use as a context manager, or call `close`."""

    def __init__(self, ui, port=0, path="/ui", allowed_origins=(), max_unacked=MAX_UNACKED,
                 clock=time.monotonic):
        if max_unacked < 1:
            raise ValueError(f"max_unacked must be at least 1, got {max_unacked}")
        self.ui = ui
        self.path = path
        self.allowed_origins = tuple(allowed_origins)
        self.max_unacked = max_unacked
        self._listener = socket.create_server(("127.0.0.1", port))
        self._listener.settimeout(0.2)
        self.port = self._listener.getsockname()[1]
        self._lock = threading.Lock()  # guards the current connection and the session calls
        self._acked = threading.Condition(self._lock)  # notified when an acknowledgement arrives
        self._connection = None
        # The index of the last frame the current browser acknowledged, counted from the last
        # frame handed out before its session started (the browser acknowledges only its own).
        self._acked_index = 0
        self._clock = clock
        self._behind_since = None  # when run_frame first found the browser too far behind
        self._stall_reported = False  # whether this stall's warning was given
        self._stopping = threading.Event()
        self._threads = []
        self._open = set()  # every accepted socket still open, for close()
        self.refusals = []  # reasons for refused connections, newest last
        self.inputs = 0  # Input snapshots accepted
        self.ignored = 0  # binary messages that were not Input snapshots
        self._accept_thread = threading.Thread(target=self._accept_loop, name="ui-accept",
                                               daemon=True)
        self._accept_thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def connected(self):
        with self._lock:
            return self._connection is not None

    @property
    def acknowledged(self):
        """The index of the last frame the current browser acknowledged (or, before its first
        acknowledgement, of the last frame handed out before its session)."""
        with self._lock:
            return self._acked_index

    def _browser_behind(self):
        """True while the current browser has `max_unacked` frames or more unacknowledged. Called
        with the lock held."""
        if self._connection is None:
            return False
        return self.ui.last_frame_index() - self._acked_index >= self.max_unacked

    def _stall_to_report(self):
        """Times a browser found too far behind. Returns (seconds behind, last frame acknowledged,
        last frame handed out) once it has been behind for STALL_WARNING seconds, the first time in
        this stall, else None. Called with the lock held."""
        now = self._clock()
        if self._behind_since is None:
            self._behind_since = now
        if self._stall_reported or now - self._behind_since < STALL_WARNING:
            return None
        self._stall_reported = True
        return now - self._behind_since, self._acked_index, self.ui.last_frame_index()

    def _acknowledge(self, ws, text):
        index = parse_acknowledgement(text)
        if index is None:
            return
        with self._lock:
            if self._connection is not ws:
                return  # a connection taken over: its acknowledgements are not the browser's
            # Acknowledgements may come out of order, and a browser cannot acknowledge a frame
            # that was never handed out.
            index = min(index, self.ui.last_frame_index())
            if index > self._acked_index:
                self._acked_index = index
                self._acked.notify_all()

    def _accept_loop(self):
        while not self._stopping.is_set():
            try:
                sock, address = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            if not ipaddress.ip_address(address[0]).is_loopback:
                sock.close()
                continue
            thread = threading.Thread(target=self._serve, args=(sock,), name="ui-connection",
                                      daemon=True)
            self._threads = [t for t in self._threads if t.is_alive()] + [thread]
            thread.start()

    def _serve(self, sock):
        with self._lock:
            if self._stopping.is_set():
                sock.close()
                return
            self._open.add(sock)
        try:
            ws = WebSocket.accept(sock, self.path, self.allowed_origins, timeout=HELLO_TIMEOUT)
        except (WebSocketError, OSError) as error:
            self.refusals.append(str(error))
            with self._lock:
                self._open.discard(sock)
            return
        try:
            ws.settimeout(HELLO_TIMEOUT)
            hello = ws.recv()
            ws.settimeout(None)
            if not isinstance(hello, bytes):
                ws.close(CLOSE_POLICY, "the first message must be a binary Hello")
                self.refusals.append("text instead of a Hello")
                return
            with self._lock:
                if self._stopping.is_set():
                    return
                try:
                    reply = self.ui.start_session(hello)
                except ValueError as error:
                    ws.close(CLOSE_POLICY, str(error))
                    self.refusals.append(str(error))
                    return
                previous, self._connection = self._connection, ws
                self._acked_index = self.ui.last_frame_index()
                self._behind_since, self._stall_reported = None, False
                self._acked.notify_all()
            if previous is not None:
                previous.close(CLOSE_NORMAL, "taken over by a new connection")
                previous.shutdown()
            ws.send(reply)
            while True:
                message = ws.recv()
                if not isinstance(message, bytes):
                    self._acknowledge(ws, message)  # texts carry nothing for the interface
                    continue
                if self.ui.push_input(message):
                    self.inputs += 1
                else:
                    self.ignored += 1
        except (WebSocketError, OSError):
            pass
        finally:
            with self._lock:
                self._open.discard(sock)
                if self._connection is ws:
                    self._connection = None
                    self.ui.end_session()
                    self._acked.notify_all()
            ws.shutdown()

    def send_batch(self):
        """Sends what the interface hands out now; returns the messages (empty when none)."""
        messages = self.ui.take_messages()
        with self._lock:
            connection = self._connection
        if connection is not None:
            try:
                for message in messages:
                    connection.send(message)
            except (ConnectionClosed, OSError):
                pass  # the connection's own thread ends the session
        return messages

    def run_frame(self, draw):
        """Runs one frame of the interface on the calling thread (the frame thread) and sends its
        batch. Returns (messages, seconds spent building and coding the frame), or None when the
        interface ran no frame: no browser, no input from it yet, or a browser `max_unacked`
        frames behind its acknowledgements that acknowledged none within ACK_WAIT seconds. The
        interface paces the frames it runs at 60 a second at most."""
        with self._lock:
            caught_up = self._acked.wait_for(lambda: not self._browser_behind(), ACK_WAIT)
            if caught_up:
                self._behind_since, self._stall_reported = None, False
            stall = None if caught_up else self._stall_to_report()
        if not caught_up:
            if stall is not None:  # logged without the lock: a handler may ask this server
                seconds, acked, last = stall
                logger.warning(
                    "the browser has acknowledged no frame after frame %d for %.1f s, though frames "
                    "up to %d went out to it: no frame goes out until it catches up. A browser "
                    "must acknowledge each frame with a text message holding its index in "
                    "decimal (\"%d\" for frame %d)", acked, seconds, last, last, last)
            return None
        if not self.ui.new_frame():
            return None
        start = time.perf_counter()
        try:
            draw()
        except BaseException:
            from kinevo._studio import ux
            ux.unwind_imgui_frame()
            self.ui.end_frame()
            raise
        self.ui.end_frame()
        messages = self.send_batch()
        return messages, time.perf_counter() - start

    def close(self):
        """Stops listening, closes the connection and ends its session; joins every thread."""
        self._stopping.set()
        self._listener.close()
        self._accept_thread.join()
        with self._lock:
            connection = self._connection
            waiting = list(self._open)
        if connection is not None:
            connection.close(CLOSE_NORMAL, "server closing")
        for sock in waiting:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        for thread in self._threads:
            thread.join()

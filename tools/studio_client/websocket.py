"""A small WebSocket (RFC 6455) endpoint over a blocking socket, for the Studio's reference server
and its scripted client: the opening handshake, binary and text messages, ping/pong and the
closing handshake. Nothing else (no extensions, no subprotocols).

Every length read from the peer is checked against a limit before anything is allocated, frames
from the wrong side (unmasked from a client, masked from a server) end the connection, and the
server refuses requests carrying an Origin it was not told to accept.
"""
import base64
import hashlib
import os
import socket
import struct
import threading

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
MAX_REQUEST = 8192  # bytes of an opening handshake, headers included
DEFAULT_MAX_MESSAGE = 16 * 1024 * 1024 + 1024

OP_CONTINUATION, OP_TEXT, OP_BINARY, OP_CLOSE, OP_PING, OP_PONG = 0, 1, 2, 8, 9, 10

CLOSE_NORMAL = 1000
CLOSE_PROTOCOL_ERROR = 1002
CLOSE_POLICY = 1008
CLOSE_TOO_BIG = 1009


class WebSocketError(Exception):
    """The peer broke the protocol or the connection failed."""


class ConnectionClosed(WebSocketError):
    """The connection is closed; `code` and `reason` are the peer's, if it sent them."""

    def __init__(self, code=None, reason=""):
        super().__init__(f"connection closed ({code}: {reason})" if code else "connection closed")
        self.code = code
        self.reason = reason


def accept_key(key):
    return base64.b64encode(hashlib.sha1(key.encode("ascii") + GUID).digest()).decode("ascii")


def _read_head(sock):
    """The request or response head up to the blank line; refuses one larger than MAX_REQUEST."""
    data = b""
    while b"\r\n\r\n" not in data:
        if len(data) > MAX_REQUEST:
            raise WebSocketError("handshake larger than %d bytes" % MAX_REQUEST)
        chunk = sock.recv(1024)
        if not chunk:
            raise ConnectionClosed()
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    if len(head) > MAX_REQUEST:
        raise WebSocketError("handshake larger than %d bytes" % MAX_REQUEST)
    if rest:
        # Neither side may send frames before the handshake completes.
        raise WebSocketError("data after the handshake head")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, sep, value = line.partition(":")
        if not sep:
            raise WebSocketError("malformed header line")
        headers[name.strip().lower()] = value.strip()
    return lines[0], headers


def _tokens(value):
    return {t.strip().lower() for t in value.split(",")}


class WebSocket:
    """One open connection. `recv` belongs to one thread; `send` may be called from any."""

    def __init__(self, sock, client, max_message=DEFAULT_MAX_MESSAGE):
        self._sock = sock
        self._client = client
        self._max = max_message
        self._send_lock = threading.Lock()
        self._closed = False
        self._close_sent = False

    # ---- opening handshakes
    @classmethod
    def connect(cls, host, port, path="/", timeout=10.0, max_message=DEFAULT_MAX_MESSAGE):
        sock = socket.create_connection((host, port), timeout=timeout)
        try:
            key = base64.b64encode(os.urandom(16)).decode("ascii")
            request = (f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n"
                       f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                       "Sec-WebSocket-Version: 13\r\n\r\n")
            sock.sendall(request.encode("ascii"))
            status, headers = _read_head(sock)
            parts = status.split(" ", 2)
            if len(parts) < 2 or parts[1] != "101":
                raise WebSocketError(f"server refused the upgrade: {status}")
            if headers.get("sec-websocket-accept") != accept_key(key):
                raise WebSocketError("server answered with the wrong Sec-WebSocket-Accept")
            sock.settimeout(None)
            return cls(sock, client=True, max_message=max_message)
        except BaseException:
            sock.close()
            raise

    @classmethod
    def accept(cls, sock, path="/", allowed_origins=(), timeout=10.0,
               max_message=DEFAULT_MAX_MESSAGE):
        """Completes the server side on an accepted socket; closes it and raises on refusal.

        A request with an Origin header is refused unless that origin is in `allowed_origins`: a
        web page could otherwise drive the interface from any site the browser visits."""
        try:
            sock.settimeout(timeout)
            request, headers = _read_head(sock)
            parts = request.split(" ")
            problem = None
            if len(parts) != 3 or parts[0] != "GET" or not parts[2].startswith("HTTP/1.1"):
                problem = "400 Bad Request"
            elif parts[1] != path:
                problem = "404 Not Found"
            elif ("websocket" not in _tokens(headers.get("upgrade", ""))
                  or "upgrade" not in _tokens(headers.get("connection", ""))
                  or headers.get("sec-websocket-version") != "13"):
                problem = "400 Bad Request"
            elif "origin" in headers and headers["origin"] not in allowed_origins:
                problem = "403 Forbidden"
            key = headers.get("sec-websocket-key", "")
            if problem is None:
                try:
                    if len(base64.b64decode(key, validate=True)) != 16:
                        problem = "400 Bad Request"
                except ValueError:
                    problem = "400 Bad Request"
            if problem:
                sock.sendall(f"HTTP/1.1 {problem}\r\nContent-Length: 0\r\n"
                             "Connection: close\r\n\r\n".encode("ascii"))
                raise WebSocketError(f"refused a connection: {problem}")
            sock.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\n"
                          f"Sec-WebSocket-Accept: {accept_key(key)}\r\n\r\n").encode("ascii"))
            sock.settimeout(None)
            return cls(sock, client=False, max_message=max_message)
        except BaseException:
            sock.close()
            raise

    # ---- frames
    def _send_frame(self, opcode, payload):
        payload = bytes(payload)
        n = len(payload)
        head = bytearray([0x80 | opcode])
        mask_bit = 0x80 if self._client else 0
        if n < 126:
            head.append(mask_bit | n)
        elif n < 1 << 16:
            head.append(mask_bit | 126)
            head += struct.pack(">H", n)
        else:
            head.append(mask_bit | 127)
            head += struct.pack(">Q", n)
        if self._client:
            mask = os.urandom(4)
            head += mask
            payload = _apply_mask(payload, mask)
        with self._send_lock:
            if self._close_sent:
                raise ConnectionClosed()
            if opcode == OP_CLOSE:
                self._close_sent = True
            self._sock.sendall(bytes(head) + payload)

    def _recv_exact(self, n):
        chunks = []
        while n:
            try:
                chunk = self._sock.recv(min(n, 1 << 20))
            except socket.timeout:
                raise WebSocketError("timed out waiting for the peer") from None
            if not chunk:
                raise ConnectionClosed()
            chunks.append(chunk)
            n -= len(chunk)
        return b"".join(chunks)

    def _recv_frame(self, allowed):
        b0, b1 = self._recv_exact(2)
        fin, opcode, masked, n = b0 & 0x80, b0 & 0x0F, b1 & 0x80, b1 & 0x7F
        if b0 & 0x70:
            self._fail(CLOSE_PROTOCOL_ERROR, "reserved bits set")
        if bool(masked) == self._client:
            self._fail(CLOSE_PROTOCOL_ERROR, "frame masking from the wrong side")
        if n == 126:
            (n,) = struct.unpack(">H", self._recv_exact(2))
        elif n == 127:
            (n,) = struct.unpack(">Q", self._recv_exact(8))
        if opcode >= OP_CLOSE and (n > 125 or not fin):
            self._fail(CLOSE_PROTOCOL_ERROR, "control frame too long or fragmented")
        if n > allowed:
            self._fail(CLOSE_TOO_BIG, "message too big")
        mask = self._recv_exact(4) if masked else None
        payload = self._recv_exact(n)
        if mask:
            payload = _apply_mask(payload, mask)
        return bool(fin), opcode, payload

    def _fail(self, code, reason):
        try:
            self.close(code, reason)
        finally:
            raise WebSocketError(reason)

    def send(self, message):
        """Sends bytes as one binary message, str as one text message."""
        if isinstance(message, str):
            self._send_frame(OP_TEXT, message.encode("utf-8"))
        else:
            self._send_frame(OP_BINARY, message)

    def recv(self):
        """The next data message: bytes for binary, str for text. Answers pings on the way and
        raises ConnectionClosed once the peer closes."""
        parts, kind, size = [], None, 0
        while True:
            fin, opcode, payload = self._recv_frame(self._max - size)
            if opcode == OP_PING:
                self._send_frame(OP_PONG, payload)
                continue
            if opcode == OP_PONG:
                continue
            if opcode == OP_CLOSE:
                code, reason = None, ""
                if len(payload) >= 2:
                    code = struct.unpack(">H", payload[:2])[0]
                    reason = payload[2:].decode("utf-8", "replace")
                try:
                    self.close(code or CLOSE_NORMAL)
                except OSError:
                    pass
                raise ConnectionClosed(code, reason)
            if opcode == OP_CONTINUATION:
                if kind is None:
                    self._fail(CLOSE_PROTOCOL_ERROR, "continuation without a message")
            elif opcode in (OP_TEXT, OP_BINARY):
                if kind is not None:
                    self._fail(CLOSE_PROTOCOL_ERROR, "new message inside a fragmented one")
                kind = opcode
            else:
                self._fail(CLOSE_PROTOCOL_ERROR, f"unknown opcode {opcode}")
            parts.append(payload)
            size += len(payload)
            if fin:
                data = b"".join(parts)
                if kind == OP_TEXT:
                    try:
                        return data.decode("utf-8")
                    except UnicodeDecodeError:
                        self._fail(1007, "text message is not UTF-8")
                return data

    def settimeout(self, seconds):
        """Limits how long `recv` waits (None: forever); a timeout raises WebSocketError."""
        self._sock.settimeout(seconds)

    def close(self, code=CLOSE_NORMAL, reason=""):
        """Sends a close frame (once) and shuts the sending side; the socket closes with
        `shutdown`. Safe to call more than once."""
        reason = reason.encode("utf-8")[:123]
        try:
            self._send_frame(OP_CLOSE, struct.pack(">H", code) + reason)
        except (ConnectionClosed, OSError):
            pass

    def shutdown(self):
        """Closes the socket at once; a `recv` blocked on another thread returns."""
        if self._closed:
            return
        self._closed = True
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._sock.close()


def _apply_mask(payload, mask):
    if not payload:
        return payload
    n = len(payload)
    key = int.from_bytes((mask * (n // 4 + 1))[:n], "little")
    return (int.from_bytes(payload, "little") ^ key).to_bytes(n, "little")

"""A scripted browser for the headless Studio: connects over WebSocket, sends the Hello and input
snapshots, and decodes every message the viewer sends, keeping the textures and the rebuilt
frame."""
import struct
import threading

from . import wire_decoder
from .websocket import WebSocket

HELLO = struct.pack("<IHBB", 8, 0, 1, 1)
HELLO_REPLY = bytes([8, 0, 0, 0, 0, 0, 1, 1])
INPUT_SIZE = 328
NO_MOUSE = -3.4028234663852886e38
FLAG_FULL_FRAME = 1


def encode_input(mouse=(NO_MOUSE, NO_MOUSE), buttons=0, keys=(), chars="", wheel=(0.0, 0.0),
                 viewport=(0, 0), ratio=1.0, flags=0):
    """One Input command. `keys` are bit numbers of the key bitmap; `wheel` the running
    (horizontal, vertical) totals; a `viewport` of (0, 0) keeps the size."""
    if len(chars) > 64:
        raise ValueError("at most 64 typed characters per snapshot")
    bitmap = bytearray(32)
    for bit in keys:
        bitmap[bit // 8] |= 1 << (bit % 8)
    points = [ord(c) for c in chars] + [0] * (64 - len(chars))
    return (struct.pack("<IHBB", INPUT_SIZE, flags, 2, 1) + bytes(bitmap)
            + struct.pack("<64I", *points)
            + struct.pack("<5f", ratio, mouse[0], mouse[1], wheel[1], wheel[0])
            + struct.pack("<IIHH", len(chars), buttons, viewport[0], viewport[1]))


class ProtocolError(Exception):
    """The viewer answered with something the protocol does not allow."""


class ScriptedClient:
    """One connection to a StudioServer. `frames` counts decoded frames; `frame` is the last
    rebuilt frame and `textures` the textures it draws with (wire id -> pixel array). Each frame
    received is acknowledged by sending its index back as text, as a browser does, unless
    `receive_batch` is told not to (then `acknowledge` sends it)."""

    def __init__(self, host, port, path="/ui", timeout=10.0):
        # The viewer's largest message is a whole texture of up to 4 GiB.
        self._ws = WebSocket.connect(host, port, path, timeout=timeout,
                                     max_message=wire_decoder.MAX_TEXTURE_MESSAGE)
        self._ws.settimeout(timeout)
        self.decoder = wire_decoder.Client()
        self.received = []  # (frame index, delta, bytes of its batch) per frame received

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def frame(self):
        return self.decoder.frame

    @property
    def textures(self):
        return self.decoder.textures

    @property
    def texture_formats(self):
        return self.decoder.texture_formats

    @property
    def frames(self):
        return len(self.received)

    def hello(self):
        """Sends the Hello and checks the viewer's reply."""
        self._ws.send(HELLO)
        reply = self._ws.recv()
        if reply != HELLO_REPLY:
            raise ProtocolError(f"unexpected Hello reply {reply!r}")

    def send_input(self, **snapshot):
        """Sends one Input snapshot (keywords of `encode_input`)."""
        self._ws.send(encode_input(**snapshot))

    def acknowledge(self, index):
        """Tells the viewer that the frame `index` has arrived."""
        self._ws.send(str(index))

    def receive_batch(self, ack=True):
        """Receives and applies one batch: texture and text commands up to and including the next
        Frame, and acknowledges the frame unless `ack` is False. Returns the decoded messages."""
        batch = []
        while True:
            message = self._ws.recv()
            if not isinstance(message, bytes):
                raise ProtocolError("the viewer sent a text message")
            batch.append(message)
            if wire_decoder.message_kind(message) == wire_decoder.KIND_FRAME:
                break
        decoded = self.decoder.feed_batch(batch)
        frame = self.decoder.frame
        self.received.append((frame.index, frame.delta, sum(len(m) for m in batch)))
        if ack:
            self.acknowledge(frame.index)
        return decoded

    def close(self):
        self._ws.close()
        self._ws.shutdown()


def run_script(client, steps, frames):
    """Plays `steps` (snapshot keyword dicts) one per received frame, starting before the first,
    until `frames` frames have been received. Returns the exception that stopped it, or None."""
    try:
        client.hello()
        client.send_input(**steps[0])
        for i in range(frames):
            client.receive_batch()
            if i + 1 < len(steps):
                client.send_input(**steps[i + 1])
    except Exception as error:  # handed to the caller's thread
        return error
    return None


class ScriptThread(threading.Thread):
    """`run_script` on a thread of its own; `error` holds what stopped it early."""

    def __init__(self, client, steps, frames):
        super().__init__(name="ui-script", daemon=True)
        self.client, self.steps, self.frames = client, steps, frames
        self.error = None

    def run(self):
        self.error = run_script(self.client, self.steps, self.frames)

"""Decoder of the viewer-to-browser messages of the Studio UI protocol.

Written from the byte layouts of the protocol (not from the viewer's encoder), so that the demo
and the tests can check the viewer's output independently. Every function checks lengths and
bounds and raises ``WireError`` (a ``ValueError``) on anything malformed; nothing here trusts a size field.

API (stable; the demo, the client and the tests build on it):

Constants
    KIND_HELLO, KIND_INPUT, KIND_TEXTURE, KIND_FRAME, KIND_TEXT   command kinds (header byte 6)
    OP_WHOLE, OP_UPDATE, OP_DESTROY                               texture operations
    FORMAT_ALPHA8, FORMAT_RGBA32                                  texture formats (1 / 4 bytes per pixel)
    PROTOCOL_VERSION = 1, MAX_MESSAGE = 16 MiB (every command but Texture commands, whose size
    is bounded by their 32-bit size field alone: MAX_TEXTURE_MESSAGE = 2**32 - 1)

Plain records (dataclasses)
    Header(size, flags, kind, version)
    TextureMessage(texture_id, op, format, x, y, w, h, pixels)
        pixels: numpy uint8 array of shape (h, w, bytes_per_pixel); shape (0, 0, 4) for a destroy
    TextMessage(text: bytes, is_url: bool)
    DrawCommand(texture_id, vtx_offset, idx_offset, elem_count, clip_rect)
        clip_rect: tuple of 4 floats (x1, y1, x2, y2)
    DrawList(key, origin, pos, uv, col, indices, commands, raw)
        origin: (x, y) floats; pos, uv: float32 arrays (V, 2) in display pixels / texture units;
        qpos, quv: the stored uint16 arrays (V, 2); col: uint32 array (V,) (packed ImGui colour);
        indices: uint16 array (I,); commands: list of DrawCommand; raw: the record's bytes
    Frame(index, delta, cursor, display_pos, display_size, lists)
        lists: list of DrawList in draw order; ``Frame.by_key()`` maps key -> DrawList

Functions
    parse_header(msg) -> Header
    message_kind(msg) -> int
    decode_texture(msg) -> TextureMessage
    decode_text(msg) -> TextMessage
    decode_hello(msg) -> Header
    run_decode(payload, base, raw_length) -> bytes      run coding of one list (base: bytes)
    decode_draw_list_record(raw, key=0) -> DrawList
    decode_frame(msg, base=None) -> Frame               base: the previously decoded Frame; needed
                                                        for a delta frame (WireError without it)
    quantise_position(p, origin) / quantise_uv(t)       the quantisation, for building expectations

Stateful client
    Client()
        .feed(msg) -> TextureMessage | TextMessage | Frame | Header   applies one message
        .feed_batch(msgs) -> list                     applies a batch; checks the batch order rule
                                                      (textures, then texts, then exactly one frame)
        .textures: dict wire id -> numpy uint8 array (h, w, bpp)
        .texture_formats: dict wire id -> FORMAT_*
        .texts: list of TextMessage received
        .frame: last decoded Frame (the base of the next delta), or None
        .frames: number of frames decoded
        .unknown_destroys: wire ids destroyed without having been created here
        .reset()                                      forget everything (a new connection)
"""
from __future__ import annotations

import struct
from dataclasses import dataclass, field

import numpy as np

KIND_HELLO = 1
KIND_INPUT = 2
KIND_TEXTURE = 3
KIND_FRAME = 4
KIND_TEXT = 5

OP_WHOLE = 0
OP_UPDATE = 1
OP_DESTROY = 2

FORMAT_ALPHA8 = 0
FORMAT_RGBA32 = 1

PROTOCOL_VERSION = 1
MAX_MESSAGE = 16 * 1024 * 1024
MAX_TEXTURE_MESSAGE = 0xFFFFFFFF

HEADER_SIZE = 8
TEXTURE_HEADER_SIZE = 32
FRAME_HEADER_SIZE = 40
ENTRY_HEADER_SIZE = 16
RECORD_HEADER_SIZE = 24
VERTEX_SIZE = 12
COMMAND_SIZE = 36

_HEADER = struct.Struct("<IHBB")
_TEXTURE = struct.Struct("<IHBBQIIHHHH")
_FRAME = struct.Struct("<IHBBQiIffff")
_ENTRY = struct.Struct("<QII")
_RECORD = struct.Struct("<ffIIII")
_COMMAND = struct.Struct("<QIIIffff")
_RUN = struct.Struct("<II")

_VERTEX_DTYPE = np.dtype([("col", "<u4"), ("x", "<u2"), ("y", "<u2"), ("u", "<u2"), ("v", "<u2")])
assert _VERTEX_DTYPE.itemsize == VERTEX_SIZE


class WireError(ValueError):
    """A message that breaks the Studio UI wire format."""


@dataclass
class Header:
    size: int
    flags: int
    kind: int
    version: int


@dataclass
class TextureMessage:
    texture_id: int
    op: int
    format: int
    x: int
    y: int
    w: int
    h: int
    pixels: np.ndarray

    @property
    def bytes_per_pixel(self) -> int:
        return 1 if self.format == FORMAT_ALPHA8 else 4


@dataclass
class TextMessage:
    text: bytes
    is_url: bool


@dataclass
class DrawCommand:
    texture_id: int
    vtx_offset: int
    idx_offset: int
    elem_count: int
    clip_rect: tuple


@dataclass
class DrawList:
    key: int
    origin: tuple
    pos: np.ndarray
    uv: np.ndarray
    col: np.ndarray
    indices: np.ndarray
    commands: list
    raw: bytes
    qpos: np.ndarray = field(default=None, repr=False)
    quv: np.ndarray = field(default=None, repr=False)

    @property
    def vertex_count(self) -> int:
        return int(self.col.shape[0])


@dataclass
class Frame:
    index: int
    delta: bool
    cursor: int
    display_pos: tuple
    display_size: tuple
    lists: list

    def by_key(self) -> dict:
        return {lst.key: lst for lst in self.lists}


def _align8(n: int) -> int:
    return (n + 7) // 8 * 8


def parse_header(msg) -> Header:
    msg = bytes(msg)
    if len(msg) < HEADER_SIZE:
        raise WireError(f"message of {len(msg)} bytes is shorter than the 8-byte header")
    size, flags, kind, version = _HEADER.unpack_from(msg, 0)
    if size != len(msg):
        raise WireError(f"size field {size} does not match the message length {len(msg)}")
    if version != PROTOCOL_VERSION:
        raise WireError(f"protocol version {version}, expected {PROTOCOL_VERSION}")
    if size > MAX_MESSAGE and kind != KIND_TEXTURE:
        raise WireError(f"message of {size} bytes exceeds {MAX_MESSAGE}")
    return Header(size, flags, kind, version)


def message_kind(msg) -> int:
    return parse_header(msg).kind


def decode_hello(msg) -> Header:
    header = parse_header(msg)
    if header.kind != KIND_HELLO or header.size != HEADER_SIZE:
        raise WireError("not a Hello message")
    return header


def decode_texture(msg) -> TextureMessage:
    msg = bytes(msg)
    header = parse_header(msg)
    if header.kind != KIND_TEXTURE:
        raise WireError(f"kind {header.kind} is not a Texture command")
    if len(msg) < TEXTURE_HEADER_SIZE:
        raise WireError(f"Texture command of {len(msg)} bytes is shorter than its 32-byte header")
    _, flags, _, _, wire_id, op, fmt, x, y, w, h = _TEXTURE.unpack_from(msg, 0)
    if flags != 0:
        raise WireError(f"Texture command flags {flags}, expected 0")
    if wire_id == 0 or wire_id > 0x7FFFFFFF:
        raise WireError(f"wire texture id {wire_id} is not a positive 32-bit value")
    if fmt not in (FORMAT_ALPHA8, FORMAT_RGBA32):
        raise WireError(f"texture format {fmt} unknown")
    if op == OP_DESTROY:
        if len(msg) != TEXTURE_HEADER_SIZE or (x, y, w, h) != (0, 0, 0, 0) or fmt != FORMAT_RGBA32:
            raise WireError("destroy command must be 32 bytes, format 1, with an all-zero rectangle")
        return TextureMessage(wire_id, op, fmt, 0, 0, 0, 0, np.zeros((0, 0, 4), np.uint8))
    if op not in (OP_WHOLE, OP_UPDATE):
        raise WireError(f"texture operation {op} unknown")
    if op == OP_WHOLE and (x, y) != (0, 0):
        raise WireError("whole-texture command with a non-zero rectangle origin")
    bpp = 1 if fmt == FORMAT_ALPHA8 else 4
    expected = TEXTURE_HEADER_SIZE + w * h * bpp
    if len(msg) != expected:
        raise WireError(f"Texture command of {len(msg)} bytes, expected {expected} for {w}x{h}x{bpp}")
    pixels = np.frombuffer(msg, np.uint8, w * h * bpp, TEXTURE_HEADER_SIZE).reshape(h, w, bpp).copy()
    return TextureMessage(wire_id, op, fmt, x, y, w, h, pixels)


def decode_text(msg) -> TextMessage:
    msg = bytes(msg)
    header = parse_header(msg)
    if header.kind != KIND_TEXT:
        raise WireError(f"kind {header.kind} is not a Text command")
    if header.flags not in (0, 1):
        raise WireError(f"Text command flags {header.flags}, expected 0 or 1")
    text = msg[HEADER_SIZE:]
    try:
        text.decode("utf-8")
    except UnicodeDecodeError as error:
        raise WireError(f"Text command is not UTF-8: {error}") from None
    return TextMessage(text, header.flags == 1)


def run_decode(payload, base, raw_length: int) -> bytes:
    """Rebuilds one list from its runs against ``base`` (bytes); checks every bound."""
    payload = bytes(payload)
    base = bytes(base)
    if raw_length % 8 or len(base) % 8:
        raise WireError("list lengths must be multiples of 8")
    if not payload:
        if raw_length != 0:
            raise WireError(f"empty payload for a list of {raw_length} bytes")
        return b""
    out = bytearray()
    base_words = len(base) // 8
    position = 0
    at = 0
    while at < len(payload):
        if len(payload) - at < _RUN.size:
            raise WireError("payload ends inside a run header")
        skip, copy = _RUN.unpack_from(payload, at)
        at += _RUN.size
        if position + skip > base_words:
            raise WireError(f"run skips {skip} words past the end of a base of {base_words} words")
        if copy * 8 > len(payload) - at:
            raise WireError(f"run copies {copy} words but the payload has fewer left")
        if len(out) + (skip + copy) * 8 > raw_length:
            raise WireError("runs decode to more than the raw length")
        out += base[position * 8:(position + skip) * 8]
        out += payload[at:at + copy * 8]
        at += copy * 8
        position += skip + copy
    if len(out) != raw_length:
        raise WireError(f"runs decode to {len(out)} bytes, raw length is {raw_length}")
    return bytes(out)


def decode_draw_list_record(raw, key: int = 0) -> DrawList:
    raw = bytes(raw)
    if len(raw) < RECORD_HEADER_SIZE or len(raw) % 8:
        raise WireError(f"draw-list record of {len(raw)} bytes")
    ox, oy, v, i, c, zero = _RECORD.unpack_from(raw, 0)
    if zero != 0:
        raise WireError("draw-list record header word 5 is not 0")
    vtx_bytes = _align8(VERTEX_SIZE * v)
    idx_bytes = _align8(2 * i)
    cmd_bytes = _align8(COMMAND_SIZE * c)
    expected = RECORD_HEADER_SIZE + vtx_bytes + idx_bytes + cmd_bytes
    if expected != len(raw):
        raise WireError(f"draw-list record of {len(raw)} bytes, counts V={v} I={i} C={c} need {expected}")
    at = RECORD_HEADER_SIZE
    vertices = np.frombuffer(raw, _VERTEX_DTYPE, v, at)
    at += vtx_bytes
    indices = np.frombuffer(raw, "<u2", i, at).copy()
    at += idx_bytes
    commands = []
    for n in range(c):
        tex, vtx_off, idx_off, count, x1, y1, x2, y2 = _COMMAND.unpack_from(raw, at + n * COMMAND_SIZE)
        if idx_off > i or count > i - idx_off:
            raise WireError(f"command {n} draws indices {idx_off}..{idx_off + count} of {i}")
        commands.append(DrawCommand(tex, vtx_off, idx_off, count, (x1, y1, x2, y2)))
    for cmd in commands:
        if cmd.elem_count and v:
            top = int(indices[cmd.idx_offset:cmd.idx_offset + cmd.elem_count].max())
            if cmd.vtx_offset + top >= v:
                raise WireError(f"command refers to vertex {cmd.vtx_offset + top} of {v}")
        elif cmd.elem_count:
            raise WireError("command draws indices of a list without vertices")
    qpos = np.stack([vertices["x"], vertices["y"]], axis=1).astype(np.uint16) if v else np.zeros((0, 2), np.uint16)
    quv = np.stack([vertices["u"], vertices["v"]], axis=1).astype(np.uint16) if v else np.zeros((0, 2), np.uint16)
    origin32 = np.array([ox, oy], np.float32)
    pos = (origin32 + qpos.astype(np.float32) / np.float32(4) - np.float32(8192)).astype(np.float32)
    uv = (quv.astype(np.float32) / np.float32(65535)).astype(np.float32)
    col = vertices["col"].astype(np.uint32)
    return DrawList(key, (ox, oy), pos, uv, col, indices, commands, raw, qpos, quv)


def decode_frame(msg, base: Frame | None = None) -> Frame:
    msg = bytes(msg)
    header = parse_header(msg)
    if header.kind != KIND_FRAME:
        raise WireError(f"kind {header.kind} is not a Frame command")
    if len(msg) < FRAME_HEADER_SIZE:
        raise WireError(f"Frame command of {len(msg)} bytes is shorter than its 40-byte header")
    _, flags, _, _, index, cursor, count, px, py, sw, sh = _FRAME.unpack_from(msg, 0)
    if flags not in (0, 1):
        raise WireError(f"Frame flags {flags}, expected 0 or 1")
    delta = flags == 1
    if delta and base is None:
        raise WireError("delta frame without a base frame")
    if index == 0:
        raise WireError("frame index 0")
    base_lists = base.by_key() if (delta and base is not None) else {}
    at = FRAME_HEADER_SIZE
    lists = []
    keys = set()
    for n in range(count):
        if len(msg) - at < ENTRY_HEADER_SIZE:
            raise WireError(f"frame ends inside the header of entry {n}")
        key, raw_length, payload_length = _ENTRY.unpack_from(msg, at)
        at += ENTRY_HEADER_SIZE
        if key == 0 or key in keys:
            raise WireError(f"entry {n} has key {key}: zero or repeated")
        keys.add(key)
        if payload_length > len(msg) - at:
            raise WireError(f"entry {n} payload of {payload_length} bytes runs past the message")
        payload = msg[at:at + payload_length]
        at += payload_length
        if delta:
            base_raw = base_lists[key].raw if key in base_lists else b""
            raw = run_decode(payload, base_raw, raw_length)
        else:
            if payload_length != raw_length:
                raise WireError(f"full-frame entry {n}: payload {payload_length} != raw {raw_length}")
            raw = payload
        lists.append(decode_draw_list_record(raw, key))
    if at != len(msg):
        raise WireError(f"{len(msg) - at} bytes after the last entry")
    return Frame(index, delta, cursor, (px, py), (sw, sh), lists)


def quantise_position(p, origin):
    """Quantised position of float32 values ``p`` relative to ``origin`` (numpy in, uint16 out)."""
    p = np.asarray(p, np.float32)
    s = np.float32(4) * ((p - np.float32(origin)) + np.float32(8192))
    s = np.where(np.isnan(s), np.float32(0), s)
    out = np.where(s <= 0, 0, np.where(s >= 65535, 65535, np.trunc(np.clip(s, 0, 65535) + np.float32(0.5))))
    return out.astype(np.uint16)


def quantise_uv(t):
    t = np.asarray(t, np.float32)
    t = np.where(np.isnan(t), np.float32(0), t)
    s = np.float32(65535) * np.clip(t, 0, 1) + np.float32(0.5)
    out = np.where(t <= 0, 0, np.where(t >= 1, 65535, np.trunc(s)))
    return out.astype(np.uint16)


class Client:
    """The browser's side of a connection: applies texture, text and frame messages in order."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.textures = {}
        self.texture_formats = {}
        self.texts = []
        self.frame = None
        self.frames = 0
        self.unknown_destroys = []

    def _apply_texture(self, tm: TextureMessage):
        if tm.op == OP_DESTROY:
            if tm.texture_id in self.textures:
                del self.textures[tm.texture_id]
                del self.texture_formats[tm.texture_id]
            else:
                self.unknown_destroys.append(tm.texture_id)
        elif tm.op == OP_WHOLE:
            self.textures[tm.texture_id] = tm.pixels.copy()
            self.texture_formats[tm.texture_id] = tm.format
        else:
            current = self.textures.get(tm.texture_id)
            if current is None:
                raise WireError(f"update of texture {tm.texture_id} that does not exist")
            if self.texture_formats[tm.texture_id] != tm.format:
                raise WireError(f"update of texture {tm.texture_id} in another format")
            height, width = current.shape[:2]
            if tm.x + tm.w > width or tm.y + tm.h > height:
                raise WireError(f"update rectangle {(tm.x, tm.y, tm.w, tm.h)} outside {width}x{height}")
            current[tm.y:tm.y + tm.h, tm.x:tm.x + tm.w] = tm.pixels

    def feed(self, msg):
        kind = message_kind(msg)
        if kind == KIND_TEXTURE:
            tm = decode_texture(msg)
            self._apply_texture(tm)
            return tm
        if kind == KIND_TEXT:
            text = decode_text(msg)
            self.texts.append(text)
            return text
        if kind == KIND_FRAME:
            frame = decode_frame(msg, self.frame)
            if self.frame is not None and frame.index <= self.frame.index:
                raise WireError(f"frame index {frame.index} after {self.frame.index}")
            for lst in frame.lists:
                for cmd in lst.commands:
                    if cmd.elem_count and cmd.texture_id and cmd.texture_id not in self.textures:
                        raise WireError(f"frame {frame.index} draws with unknown texture {cmd.texture_id}")
            self.frame = frame
            self.frames += 1
            return frame
        if kind == KIND_HELLO:
            return decode_hello(msg)
        raise WireError(f"kind {kind} is not sent by the viewer")

    def feed_batch(self, msgs) -> list:
        msgs = list(msgs)
        if not msgs:
            return []
        kinds = [message_kind(m) for m in msgs]
        order = {KIND_TEXTURE: 0, KIND_TEXT: 1, KIND_FRAME: 2}
        ranks = []
        for k in kinds:
            if k not in order:
                raise WireError(f"kind {k} inside a batch")
            ranks.append(order[k])
        if ranks != sorted(ranks) or kinds.count(KIND_FRAME) != 1 or kinds[-1] != KIND_FRAME:
            raise WireError(f"batch order {kinds}: textures, then texts, then exactly one frame")
        return [self.feed(m) for m in msgs]

"""The test-side decoder of the viewer's messages, checked against bytes built by hand from the
protocol's layouts (so that later tests can trust it when they check the viewer)."""
import struct

import numpy as np
import pytest

from studio_client import wire_decoder as wd


def record(origin, vertices, indices, commands):
    """A draw-list record; vertices are (col, qx, qy, qu, qv), commands (tex, vo, io, n, clip)."""
    out = bytearray(struct.pack("<ffIIII", origin[0], origin[1], len(vertices), len(indices),
                                len(commands), 0))
    for v in vertices:
        out += struct.pack("<IHHHH", *v)
    out += bytes(-len(out) % 8)
    out += struct.pack(f"<{len(indices)}H", *indices)
    out += bytes(-len(out) % 8)
    for tex, vo, io, n, clip in commands:
        out += struct.pack("<QIII4f", tex, vo, io, n, *clip)
    out += bytes(-len(out) % 8)
    return bytes(out)


def frame(index, entries, delta=False, cursor=0, display=(0.0, 0.0, 640.0, 480.0)):
    body = b"".join(struct.pack("<QII", key, raw_len, len(payload)) + payload
                    for key, raw_len, payload in entries)
    return struct.pack("<IHBBQiI4f", 40 + len(body), int(delta), 4, 1, index, cursor,
                       len(entries), *display) + body


def runs(*items):
    """Run-coded payload from (skip, [words as bytes]) pairs."""
    out = b""
    for skip, words in items:
        out += struct.pack("<II", skip, len(words)) + b"".join(words)
    return out


TRIANGLE = record((100.0, 50.0), [(0xFF0000FF, 32768, 32768, 0, 0),
                                  (0xFF00FF00, 32808, 32768, 65535, 0),
                                  (0xFFFF0000, 32768, 32808, 32768, 65535)],
                  [0, 1, 2], [(1, 0, 0, 3, (0.0, 0.0, 640.0, 480.0))])


def words(raw):
    return [raw[i:i + 8] for i in range(0, len(raw), 8)]


def test_record_layout_and_dequantisation():
    lst = wd.decode_draw_list_record(TRIANGLE, key=7)
    assert len(TRIANGLE) == 24 + 40 + 8 + 40
    assert lst.key == 7 and lst.origin == (100.0, 50.0)
    np.testing.assert_array_equal(lst.pos, [[100, 50], [110, 50], [100, 60]])
    np.testing.assert_allclose(lst.uv, [[0, 0], [1, 0], [32768 / 65535, 1]])
    assert lst.col.tolist() == [0xFF0000FF, 0xFF00FF00, 0xFFFF0000]
    assert lst.indices.tolist() == [0, 1, 2]
    assert lst.commands == [wd.DrawCommand(1, 0, 0, 3, (0.0, 0.0, 640.0, 480.0))]


def test_quantisation_edges():
    assert wd.quantise_position([-8192.0, 8192.0, 0.25, np.nan], 0.0).tolist() == [0, 65535, 32769, 0]
    assert wd.quantise_uv([1.0, 0.5, 0.0, -1.0, 2.0]).tolist() == [65535, 32768, 0, 0, 65535]


@pytest.mark.parametrize("bad, text", [
    (TRIANGLE[:-8], "counts"),
    (TRIANGLE[:20] + b"\1\0\0\0" + TRIANGLE[24:], "word 5"),
    (record((0, 0), [(0, 0, 0, 0, 0)], [0, 1, 2], [(1, 0, 0, 3, (0, 0, 1, 1))]), "vertex"),
    (record((0, 0), [(0, 0, 0, 0, 0)], [0], [(1, 0, 0, 2, (0, 0, 1, 1))]), "indices"),
])
def test_record_bounds(bad, text):
    with pytest.raises(wd.WireError, match=text):
        wd.decode_draw_list_record(bad)


def test_run_decode_examples_and_bounds():
    base = b"".join(struct.pack("<Q", n) for n in range(1, 6))  # 5 words
    # Unchanged list: one run {N, 0}.
    assert wd.run_decode(struct.pack("<II", 5, 0), base, 40) == base
    # No base: {0, N} with all the words.
    assert wd.run_decode(runs((0, words(base))), b"", 40) == base
    # Longer current list whose head equals its base: {M, N - M} and the tail.
    tail = struct.pack("<QQ", 9, 10)
    assert wd.run_decode(runs((5, words(tail))), base, 56) == base + tail
    # Shorter current list with a changed middle word and an equal tail that ends with copy 0.
    changed = base[:8] + struct.pack("<Q", 99) + base[16:32]
    assert wd.run_decode(runs((1, [changed[8:16]]), (2, [])), base, 32) == changed
    # An empty payload is an empty list.
    assert wd.run_decode(b"", base, 0) == b""
    for payload, raw_len, text in [
        (struct.pack("<II", 6, 0), 48, "skips"),            # past the base
        (struct.pack("<II", 0, 2) + base[:8], 16, "payload"),  # copy past the payload
        (struct.pack("<I", 0), 0, "run header"),             # truncated run header
        (struct.pack("<II", 5, 0), 32, "more than"),         # decodes past the raw length
        (struct.pack("<II", 4, 0), 40, "raw length"),        # decodes short
    ]:
        with pytest.raises(wd.WireError, match=text):
            wd.run_decode(payload, base, raw_len)


def test_full_then_delta_frames_through_a_client():
    client = wd.Client()
    pixels = bytes(range(16))
    tex = struct.pack("<IHBBQIIHHHH", 32 + 16, 0, 3, 1, 1, 0, 1, 0, 0, 2, 2) + pixels
    full = frame(1, [(0x1234, len(TRIANGLE), TRIANGLE)], cursor=2)
    results = client.feed_batch([tex, full])
    assert results[0].pixels.shape == (2, 2, 4) and results[0].pixels.tobytes() == pixels
    first = results[1]
    assert (first.index, first.delta, first.cursor, first.display_size) == (1, False, 2, (640.0, 480.0))

    # Frame 2: the first list unchanged ({N, 0}), a new list coded whole.
    other = record((0.0, 0.0), [], [], [])
    n = len(TRIANGLE) // 8
    delta = frame(2, [(0x1234, len(TRIANGLE), struct.pack("<II", n, 0)),
                      (0x99, len(other), runs((0, words(other))))], delta=True)
    second = client.feed(delta)
    assert second.delta and [l.key for l in second.lists] == [0x1234, 0x99]
    assert second.lists[0].raw == TRIANGLE and second.lists[1].vertex_count == 0

    # Sub-rectangle update, destroy, text.
    update = struct.pack("<IHBBQIIHHHH", 32 + 4, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1) + b"\xAA" * 4
    client.feed(update)
    assert client.textures[1][1, 1].tolist() == [0xAA] * 4
    url = struct.pack("<IHBB", 9, 1, 5, 1) + b"x"
    assert client.feed(url) == wd.TextMessage(b"x", True)
    destroy = struct.pack("<IHBBQIIHHHH", 32, 0, 3, 1, 1, 2, 1, 0, 0, 0, 0)
    client.feed(destroy)
    assert 1 not in client.textures
    # The next frame refers to texture 1, which the client no longer has.
    with pytest.raises(wd.WireError, match="unknown texture"):
        client.feed(frame(3, [(0x1234, len(TRIANGLE), struct.pack("<II", n, 0))], delta=True))


@pytest.mark.parametrize("message, text", [
    (frame(1, [(1, 8, b"")], delta=True), "without a base"),
    (frame(1, [(1, len(TRIANGLE), TRIANGLE[:-8])]), "payload"),
    (frame(1, [(0, len(TRIANGLE), TRIANGLE)]), "key 0"),
    (frame(1, [(5, len(TRIANGLE), TRIANGLE)] * 2), "repeated"),
    (frame(1, [(1, len(TRIANGLE), TRIANGLE)]) + b"\0" * 8, "size field"),
    (struct.pack("<IHBBQIIHHHH", 36, 0, 3, 1, 1, 2, 1, 0, 0, 0, 0) + b"\0" * 4, "destroy"),
    (struct.pack("<IHBBQIIHHHH", 33, 0, 3, 1, 1, 0, 1, 0, 0, 1, 1) + b"\0", "expected 36"),
    (struct.pack("<IHBBQIIHHHH", 32, 0, 3, 1, 0, 2, 1, 0, 0, 0, 0), "positive"),
    (struct.pack("<IHBB", 9, 0, 5, 2) + b"x", "version"),
    (struct.pack("<IHBB", 9, 0, 5, 1) + b"\xff", "UTF-8"),
])
def test_malformed_messages(message, text):
    with pytest.raises(wd.WireError, match=text):
        wd.Client().feed(message)


def test_batch_order_rule():
    text = struct.pack("<IHBB", 9, 0, 5, 1) + b"x"
    full = frame(1, [])
    with pytest.raises(wd.WireError, match="batch order"):
        wd.Client().feed_batch([full, text])
    with pytest.raises(wd.WireError, match="batch order"):
        wd.Client().feed_batch([text])
    assert wd.Client().feed_batch([text, full])[1].lists == []

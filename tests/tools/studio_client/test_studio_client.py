"""The headless Studio served over a real WebSocket on 127.0.0.1 to the scripted browser: the
session from Hello to close, refusals, takeover, and the WebSocket endpoint's own checks."""
import logging
import os
import socket
import struct
import threading
import time
from pathlib import Path

import pytest

from child_bounds import wait_in_this_process
from kinevo._studio import headless_ui, sim, ux
from studio_client.client import HELLO, ScriptedClient, ScriptThread, encode_input
from studio_client.png_file import write_png
from studio_client.rasterizer import rasterize
from studio_client.server import StudioServer
from studio_client.websocket import ConnectionClosed, WebSocket

VIEWPORT = (640, 400)
REPO = Path(__file__).resolve().parents[3]
OUT = Path(os.environ.get("KV_BUILD_DIR", REPO / "build")).resolve() / "tests" / "tools"


@pytest.fixture
def server():
    with StudioServer(headless_ui.HeadlessUi("test")) as s:
        yield s


@pytest.fixture
def browser(server):
    """Starts scripted browsers against the server; closes and joins them all at the end."""
    started = []

    def start(steps, frames):
        client = ScriptedClient("127.0.0.1", server.port)
        script = ScriptThread(client, steps, frames)
        started.append(script)
        script.start()
        return client, script
    yield start
    for script in started:
        script.client.close()
        script.join()


def drive(server, script, draw=lambda: None):
    """Runs frames on this thread until the script thread is done; returns the frames built. A
    thread of its own waits for the script within this process's own time, where the frames run
    here count as the process's work."""
    finished = []
    watcher = threading.Thread(
        target=lambda: finished.append(wait_in_this_process(lambda: not script.is_alive())))
    watcher.start()
    built = 0
    while script.is_alive() and not finished:
        if server.run_frame(draw) is not None:
            built += 1
    watcher.join()
    assert not script.is_alive(), "the scripted browser did not finish"
    return built


def wait_for(condition):
    """Waits until the server's threads have made condition() hold."""
    assert wait_in_this_process(condition), "the server's threads never got there"


def test_session_over_websocket(server, browser):
    steps = [dict(viewport=VIEWPORT, flags=1), dict(mouse=(10.0, 20.0)),
             dict(mouse=(12.0, 20.0), buttons=1), dict(mouse=(12.0, 20.0))]
    client, script = browser(steps, frames=6)
    ux.set_imgui_context(server.ui.get_context())
    control = sim.StepControl()
    drive(server, script, draw=lambda: ux.noise_gui(control))
    assert script.error is None
    assert client.frames == 6
    indices = [index for index, _, _ in client.received]
    assert indices == list(range(indices[0], indices[0] + 6))
    assert [delta for _, delta, _ in client.received] == [False] + [True] * 5
    assert client.frame.display_size == (float(VIEWPORT[0]), float(VIEWPORT[1]))
    assert client.frame.lists and client.textures  # the font atlas arrived before it was used
    assert server.inputs == len(steps) and server.ignored == 0
    assert server.connected
    client.close()
    # The server ends the session once the browser has gone.
    wait_for(lambda: not server.connected)
    assert server.ui.new_frame() is False


def connect_browser(server):
    """A scripted browser whose session has started and whose first input has arrived; the
    test's thread plays both the frame thread and the browser, one step at a time."""
    client = ScriptedClient("127.0.0.1", server.port)
    client.hello()
    client.send_input(viewport=VIEWPORT, flags=1)
    wait_for(lambda: server.inputs == 1)
    return client


def ack(server, client, index):
    client.acknowledge(index)
    wait_for(lambda: server.acknowledged == index)


def test_slow_browser_is_never_more_than_a_few_frames_behind(server):
    """A browser that acknowledges its frames slower than the interface runs them gets a new
    frame only once it is fewer than max_unacked frames behind: each frame it sees is at most
    that old, and none is lost on the way."""
    limit = server.max_unacked
    with connect_browser(server) as client:
        start = server.acknowledged
        # No acknowledgement yet: max_unacked frames go out, then the driver waits.
        ran = [server.run_frame(lambda: None) is not None for _ in range(limit + 3)]
        assert ran == [True] * limit + [False] * 3
        assert server.ui.last_frame_index() == start + limit
        for _ in range(limit):
            client.receive_batch(ack=False)
        # A browser taking one frame for every three the driver would run.
        for _ in range(20):
            ack(server, client, client.received[-limit][0])
            ran = [server.run_frame(lambda: None) is not None for _ in range(3)]
            assert ran == [True, False, False]
            assert server.ui.last_frame_index() - server.acknowledged == limit
            client.receive_batch(ack=False)
        indices = [index for index, _, _ in client.received]
        assert indices == list(range(start + 1, start + limit + 21))

        # Texts that acknowledge no frame count for nothing (the valid one after them is the
        # first to move the count), and an index beyond the frames handed out acknowledges
        # only those.
        for text in ("", "abc", "-1", "1e3", "٣", "9" * 21, "12 13"):
            client.acknowledge(text)
        ack(server, client, server.acknowledged + 1)
        last = server.ui.last_frame_index()
        client.acknowledge(last + 1000)
        wait_for(lambda: server.acknowledged == last)
        ran = [server.run_frame(lambda: None) is not None for _ in range(limit + 1)]
        assert ran == [True] * limit + [False]


def test_browser_that_keeps_up_gets_every_frame_the_interface_runs(server):
    """The wait holds back only a browser that falls behind: one that acknowledges each frame, at
    once or up to max_unacked - 1 frames late, gets a frame from every run_frame call, at the
    interface's own pace."""
    limit = server.max_unacked
    with connect_browser(server) as client:
        for _ in range(10):  # acknowledged as it arrives
            assert server.run_frame(lambda: None) is not None
            client.receive_batch(ack=False)
            ack(server, client, client.received[-1][0])
        for _ in range(10):  # acknowledged max_unacked - 1 frames late
            assert server.run_frame(lambda: None) is not None
            client.receive_batch(ack=False)
            late = client.received[-1][0] - (limit - 1)
            if late > server.acknowledged:
                ack(server, client, late)
        assert server.ui.last_frame_index() - server.acknowledged == limit - 1


def test_new_session_starts_without_the_last_browser_s_backlog(server):
    """Frames handed out to a browser that left count for nothing against the next one."""
    with connect_browser(server) as first:
        while server.run_frame(lambda: None) is not None:
            pass
    wait_for(lambda: not server.connected)
    second = ScriptedClient("127.0.0.1", server.port)
    with second:
        second.hello()
        second.send_input(viewport=VIEWPORT, flags=1)
        wait_for(lambda: server.inputs == 2)
        assert server.acknowledged == server.ui.last_frame_index()
        ran = [server.run_frame(lambda: None) is not None for _ in range(server.max_unacked + 1)]
        assert ran == [True] * server.max_unacked + [False]


class StepClock:
    """A monotonic clock that moves only when the test moves it."""

    def __init__(self):
        self.now = 1000.0

    def __call__(self):
        return self.now


def test_a_browser_that_stays_behind_is_warned_about_once_per_stall(caplog):
    """A browser that acknowledges in another form (here the index as 8 binary bytes) stays
    max_unacked frames behind: after STALL_WARNING seconds one warning names the form the server
    expects, and the next comes only after the browser caught up and fell behind again."""
    clock = StepClock()
    caplog.set_level(logging.WARNING, logger=StudioServer.__module__)

    def warnings():
        return [r.getMessage() for r in caplog.records if r.name == StudioServer.__module__]

    def fall_behind():
        assert [server.run_frame(lambda: None) is not None for _ in range(limit)] == [True] * limit
        for _ in range(limit):
            client.receive_batch(ack=False)

    with StudioServer(headless_ui.HeadlessUi("test"), clock=clock) as server, \
            connect_browser(server) as client:
        limit = server.max_unacked
        fall_behind()
        client._ws.send(struct.pack("<Q", client.received[-1][0]))
        wait_for(lambda: server.ignored == 1)
        assert server.run_frame(lambda: None) is None  # the stall starts now
        clock.now += 1.5
        assert server.run_frame(lambda: None) is None
        assert warnings() == []
        for _ in range(3):
            clock.now += 0.5
            assert server.run_frame(lambda: None) is None
            clock.now += 10.0
        last = server.ui.last_frame_index()
        assert warnings() == [
            f"the browser has acknowledged no frame after frame {last - limit} for 2.0 s, though "
            f"frames up to {last} went out to it: no frame goes out until it catches up. A "
            f"browser must acknowledge each frame with a text message holding its index in "
            f'decimal ("{last}" for frame {last})']

        ack(server, client, last)
        fall_behind()
        assert server.run_frame(lambda: None) is None
        clock.now += 2.0
        assert server.run_frame(lambda: None) is None
        assert len(warnings()) == 2 and f'("{last + limit}" for frame' in warnings()[1]


def test_model_picture_reaches_the_browser_through_pip_gui(server):
    """The model drawn offscreen, uploaded to the interface each frame under its first id and
    shown with pip_gui, arrives as a texture with the same pixels that the frame draws with."""
    import numpy as np

    import kinevo
    from kinevo import _studio

    rf, nv = _studio._render_filament, _studio.native_viewer_cc
    width, height = 160, 120
    model = kinevo.load_model("sample")
    data = kinevo.KvData(model)
    kinevo.forward(model, data)
    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    scene = ctx.create_scene(rf.SceneParams())
    model_scene = nv.ModelScene(ctx, scene, model)
    target = ctx.create_render_target(rf.RenderTargetConfig(width, height))
    camera = rf.Camera(pos=(0, -3, 1), forward=(0, 1, 0), up=(0, 0, 1), frustum_bottom=-0.02,
                       frustum_top=0.02, frustum_width=0, frustum_near=0.05, frustum_far=50)
    request = rf.RenderRequest(scene, camera, rf.Rect(0, 0, width, height), target)
    pixels = np.zeros((height, width, 4), np.uint8)
    read = rf.ReadRequest(target)
    read.set_buffer(pixels)
    try:
        picture = server.ui.upload_image(0, pixels.tobytes(), width, height, 4)
        sources, pips = [ux.PipSource("model", picture, width / height)], []
        ux.set_imgui_context(server.ui.get_context())
        ux.set_implot_context(server.ui.get_implot_context())

        def draw():
            nonlocal pips
            kinevo.step(model, data)
            model_scene.sync(width, height, model, data, kinevo.KvPerturb(), kinevo.KvCamera(),
                             kinevo.KvVisOption(), [])
            ctx.render([request], [read])
            assert server.ui.upload_image(picture, pixels.tobytes(), width, height, 4) == picture
            pips = ux.pip_gui(sources, pips)

        with connect_browser(server) as client:
            for _ in range(2):
                assert server.run_frame(draw) is not None
                client.receive_batch()
        assert len(np.unique(pixels[..., :3].reshape(-1, 3), axis=0)) > 20  # a model, not a clear
        # The browser knows the picture under a wire id of its own.
        [wire_id] = [k for k, t in client.textures.items() if t.shape[:2] == (height, width)]
        np.testing.assert_array_equal(client.textures[wire_id], pixels)
        assert wire_id in {c.texture_id for lst in client.frame.lists for c in lst.commands}
        # What the browser shows, for looking at.
        OUT.mkdir(parents=True, exist_ok=True)
        write_png(str(OUT / "model_picture_in_stream.png"),
                  rasterize(client.frame, client.textures, client.texture_formats))
    finally:
        del read, request, target, model_scene, scene, ctx


def test_images_larger_than_a_frame_reach_the_browser_whole(server, browser):
    """A Texture command is bounded by its 32-bit size field, not by the 16 MiB of Frame and
    Text commands: 2048 x 2048 and 4096 x 4096 images travel whole over the WebSocket and decode
    as uploaded."""
    import numpy as np

    uploaded = []
    for side in (2048, 4096):
        y, x = np.mgrid[0:side, 0:side]
        pixels = np.stack([x & 255, y & 255, (x >> 8) | (y >> 8) << 4, np.full_like(x, 255)],
                          axis=-1).astype(np.uint8)
        assert server.ui.upload_image(0, pixels.tobytes(), side, side, 4) >= 65536
        uploaded.append(pixels)
    client, script = browser([dict(viewport=VIEWPORT, flags=1)], frames=2)
    drive(server, script)
    assert script.error is None
    received = {t.shape[0]: t for t in client.textures.values()}
    for pixels in uploaded:
        assert np.array_equal(received[pixels.shape[0]], pixels)


def test_refused_hello_closes_with_the_reason(server):
    ws = WebSocket.connect("127.0.0.1", server.port, "/ui")
    try:
        ws.send(struct.pack("<IHBB", 8, 0, 1, 2))
        with pytest.raises(ConnectionClosed) as closed:
            ws.recv()
    finally:
        ws.shutdown()
    reason = "browser uses Studio UI protocol version 2, viewer uses version 1 (reload the page)"
    assert (closed.value.code, closed.value.reason) == (1008, reason)
    wait_for(lambda: server.refusals)
    assert server.refusals == [reason]
    assert not server.connected


def test_new_connection_takes_over_and_junk_input_is_ignored(server, browser):
    first = WebSocket.connect("127.0.0.1", server.port, "/ui")
    try:
        first.send(HELLO)
        assert first.recv() == bytes([8, 0, 0, 0, 0, 0, 1, 1])
        first.send(b"\0" * 328)  # not an Input command
        wait_for(lambda: server.ignored == 1)
        second, script = browser([dict(viewport=VIEWPORT)], frames=2)
        with pytest.raises(ConnectionClosed) as closed:
            first.recv()
        assert closed.value.reason == "taken over by a new connection"
        drive(server, script)
        assert script.error is None and second.frames == 2
        assert second.decoder.frame.delta is True  # the second frame of its session
    finally:
        first.shutdown()


def test_close_does_not_wait_for_a_silent_connection():
    server = StudioServer(headless_ui.HeadlessUi("test"))
    with socket.create_connection(("127.0.0.1", server.port)):
        time.sleep(0.3)  # accepted, then nothing: no handshake
        start = time.monotonic()
        server.close()
        assert time.monotonic() - start < 2.0


def raw_request(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as sock:
        sock.sendall(request.encode("ascii"))
        return sock.recv(1024).decode("latin-1").split("\r\n")[0]


UPGRADE = ("GET {path} HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n{extra}\r\n")
GOOD_KEY = "dGhlIHNhbXBsZSBub25jZQ=="


@pytest.mark.parametrize("path, key, extra, status", [
    ("/ui", GOOD_KEY, "", "HTTP/1.1 101 Switching Protocols"),
    ("/other", GOOD_KEY, "", "HTTP/1.1 404 Not Found"),
    ("/ui", "c2hvcnQ=", "", "HTTP/1.1 400 Bad Request"),  # not 16 bytes
    ("/ui", "not base64!", "", "HTTP/1.1 400 Bad Request"),
    # A page from any site could otherwise drive the interface through the user's browser.
    ("/ui", GOOD_KEY, "Origin: http://example.com\r\n", "HTTP/1.1 403 Forbidden"),
])
def test_opening_handshake_checks(server, path, key, extra, status):
    assert raw_request(server.port, UPGRADE.format(path=path, key=key, extra=extra)) == status


@pytest.mark.parametrize("path, status", [("/", "HTTP/1.1 404 Not Found"),
                                          ("/ui", "HTTP/1.1 400 Bad Request")])
def test_a_web_browser_asking_for_a_page_gets_none(server, path, status):
    """The endpoint serves no page: what a browser's address bar sends is refused."""
    request = f"GET {path} HTTP/1.1\r\nHost: x\r\nAccept: text/html\r\n\r\n"
    assert raw_request(server.port, request) == status


def test_allowed_origin_is_accepted():
    with StudioServer(headless_ui.HeadlessUi("test"),
                      allowed_origins=["http://127.0.0.1:8000"]) as s:
        request = UPGRADE.format(path="/ui", key=GOOD_KEY, extra="Origin: http://127.0.0.1:8000\r\n")
        assert raw_request(s.port, request) == "HTTP/1.1 101 Switching Protocols"


@pytest.mark.parametrize("frame, code", [
    (bytes([0x82, 0x05]) + b"hello", 1002),  # a client's frame must be masked
    (bytes([0x82, 0xFF]) + struct.pack(">Q", 1 << 40) + b"\0" * 4, 1009),  # too big
    (bytes([0x89, 0xFE, 0x00, 0x80]) + b"\0" * 4, 1002),  # a control frame over 125 bytes
    (bytes([0xC2, 0x80]) + b"\0" * 4, 1002),  # a reserved bit
])
def test_broken_frames_close_the_connection(server, frame, code):
    ws = WebSocket.connect("127.0.0.1", server.port, "/ui")
    try:
        ws._sock.sendall(frame)  # raw bytes, past the endpoint's own framing
        with pytest.raises(ConnectionClosed) as closed:
            ws.recv()
        assert closed.value.code == code
    finally:
        ws.shutdown()
    assert not server.connected


def test_endpoint_round_trip_and_fragments():
    """Masking, all three length forms and a fragmented message, between two endpoints."""
    listener = socket.create_server(("127.0.0.1", 0))
    port = listener.getsockname()[1]
    try:
        accepted = {}
        t = threading.Thread(target=lambda: accepted.setdefault(
            "ws", WebSocket.accept(listener.accept()[0], "/")))
        t.start()
        client = WebSocket.connect("127.0.0.1", port, "/")
        t.join()
        peer = accepted["ws"]
        try:
            for size in (0, 125, 126, 65535, 65536, 300000):
                message = bytes(range(256)) * (size // 256) + bytes(size % 256)
                client.send(message)
                assert peer.recv() == message
                peer.send(message)
                assert client.recv() == message
            client.send("text é")
            assert peer.recv() == "text é"
            # Two fragments with a ping between them.
            client._sock.sendall(_masked(0x02, b"ab") + _masked(0x89, b"p") + _masked(0x80, b"cd"))
            assert peer.recv() == b"abcd"
            peer.send(b"after")
            assert client.recv() == b"after"  # the pong came first and was passed over
        finally:
            client.shutdown()
            peer.shutdown()
    finally:
        listener.close()


def _masked(first_byte, payload, mask=b"\x01\x02\x03\x04"):
    body = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return bytes([first_byte, 0x80 | len(payload)]) + mask + body


def test_input_encoding_matches_the_layout():
    message = encode_input(mouse=(1.0, 2.0), buttons=5, keys=[0, 152], chars="ab",
                           wheel=(3.0, 4.0), viewport=(800, 600), flags=1)
    assert len(message) == 328
    assert struct.unpack_from("<IHBB", message) == (328, 1, 2, 1)
    assert message[8] == 1 and message[8 + 19] == 1
    assert struct.unpack_from("<2I", message, 40) == (97, 98)
    assert struct.unpack_from("<5f", message, 296) == (1.0, 1.0, 2.0, 4.0, 3.0)
    assert struct.unpack_from("<IIHH", message, 316) == (2, 5, 800, 600)
    with pytest.raises(ValueError):
        encode_input(chars="x" * 65)

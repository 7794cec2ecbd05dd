"""Image uploads and the frames that stream them when the address space is nearly used up
(RLIMIT_AS): each allocation whose size comes from Python fails as MemoryError, nothing is
half-changed, and the same calls succeed once memory is back. Each case runs in a child process,
since a regression ends that process; large allocations are taken from fresh mappings there
(a fixed mmap threshold), so that whether they fail does not depend on memory freed earlier."""

import os
import sys
import textwrap

import process_ends

CHILD = """
import resource, struct, sys
from kinevo import _studio
import _headless_ui_probe as probe
from studio_client import wire_decoder as wd
from studio_client.client import HELLO, encode_input

SOFT, HARD = resource.getrlimit(resource.RLIMIT_AS)


def address_space():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024


class squeezed:
    \"\"\"Leaves `headroom` bytes of address space beyond what the process maps now.\"\"\"
    def __init__(self, headroom=2 << 20):
        self.headroom = headroom

    def __enter__(self):
        resource.setrlimit(resource.RLIMIT_AS, (address_space() + self.headroom, HARD))

    def __exit__(self, *exc):
        resource.setrlimit(resource.RLIMIT_AS, (SOFT, HARD))


def out_of_memory(call):
    with squeezed():
        try:
            call()
        except MemoryError:
            return True
    return False
"""


def run_child(body):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), MALLOC_MMAP_THRESHOLD_="131072")
    result = process_ends.run([sys.executable, "-c", CHILD + textwrap.dedent(body)], env=env,
                              capture_output=True, text=True)
    assert result.returncode == 0, result.stderr[-4000:]
    return result.stdout


def test_headless_upload_and_frames_out_of_memory_raise_memory_error_and_recover():
    out = run_child("""
        ui = _studio.headless_ui.HeadlessUi("memory")
        ctx = ui.get_context()
        client = wd.Client()
        ui.start_session(HELLO)
        ui.push_input(encode_input(viewport=(400, 300)))

        def frame():
            assert ui.new_frame()
            probe.draw_image(ctx, "Picture", 65536, 64, 64)
            ui.end_frame()

        def image_of(decoded):
            found = [m for m in decoded[:-1] if isinstance(m, wd.TextureMessage) and m.w == 1024]
            return found[-1].pixels if found else None

        frame()
        client.feed_batch(ui.take_messages())
        red = bytes([255, 0, 0, 255]) * (1024 * 1024)
        blue = bytes([0, 0, 255]) * (1024 * 1024)
        # The new image's pixels: no image, no id used up.
        assert out_of_memory(lambda: ui.upload_image(0, red, 1024, 1024, 4))
        assert out_of_memory(lambda: ui.upload_image(70000, blue, 1024, 1024, 3))
        assert ui.upload_image(0, red, 1024, 1024, 4) == 65536
        frame()
        assert image_of(client.feed_batch(ui.take_messages()))[0, 0].tolist() == [255, 0, 0, 255]

        # The frame's texture command: the frame fails and the next one sends it.
        assert ui.upload_image(65536, blue, 1024, 1024, 3) == 65536
        assert ui.new_frame()
        probe.draw_image(ctx, "Picture", 65536, 64, 64)
        assert out_of_memory(ui.end_frame)
        frame()
        assert image_of(client.feed_batch(ui.take_messages()))[0, 0].tolist() == [0, 0, 255, 255]

        # The messages as Python bytes: taken and lost, so the next frame sends them again.
        assert ui.upload_image(65536, red, 1024, 1024, 4) == 65536
        frame()
        assert out_of_memory(ui.take_messages)
        frame()
        assert image_of(client.feed_batch(ui.take_messages()))[0, 0].tolist() == [255, 0, 0, 255]
        # A resized image that cannot be made leaves the old one under its id.
        tall = red + red
        assert out_of_memory(lambda: ui.upload_image(65536, tall, 1024, 2048, 4))
        assert ui.upload_image(65536, red, 1024, 1024, 4) == 65536
        print("ok")
    """)
    assert out.splitlines()[-1] == "ok"

"""The README's shell lines and its complete programs, and the complete program of
docs/streaming.md, run as printed, in a temporary folder laid out as the repository's root is
(build/, examples/ and tools/ are links to the real ones), so that what they write stays out of the
tree. The shell lines of "Two commands" (which install packages and build) are left out; a complete
program is a ```python block whose first line is an import."""
import os
import re
import select
import signal
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import child_bounds
import process_ends
from studio_client.client import ScriptedClient, run_script
from test_examples import colours, read_png

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KV_BUILD_DIR", REPO / "build")).resolve()


def readme_sections():
    """{heading: text} of the README's "## " sections."""
    text = (REPO / "README.md").read_text(encoding="utf-8")
    parts = re.split(r"^## (.+)$", text, flags=re.M)
    return dict(zip(parts[1::2], parts[2::2]))


def fenced(language, text):
    """The ```language blocks of `text`."""
    return re.findall(rf"^```{language}\n(.*?)^```$", text, re.M | re.S)


def blocks(language):
    """(section heading, block) of every ```language block outside "Two commands"."""
    return [(heading, block) for heading, text in readme_sections().items()
            if heading != "Two commands" for block in fenced(language, text)]


def programs():
    return [(heading, block) for heading, block in blocks("python")
            if block.startswith("import ")]


def doc_programs(name):
    """The complete programs of docs/`name`."""
    text = (REPO / "docs" / name).read_text(encoding="utf-8")
    return [block for block in fenced("python", text) if block.startswith("import ")]


@pytest.fixture
def root(tmp_path):
    for name, target in (("build", BUILD), ("examples", REPO / "examples"),
                         ("tools", REPO / "tools")):
        (tmp_path / name).symlink_to(target, target_is_directory=True)
    return tmp_path


def start(args, cwd, **kwargs):
    return process_ends.start(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, start_new_session=True, **kwargs)


def finish(process, what, expect_signal=None):
    """Waits for `process` within the bounds of child_bounds (its whole process group, xvfb-run's
    X server included, ends with it when it counts as hung); a death by another signal than
    `expect_signal` fails."""
    try:
        status, output, errors = process_ends.finish(process, expect_signal)
    except child_bounds.ChildHung as hung:
        pytest.fail(f"the README's {what} did not end:\n{hung}")
    return status, output + errors


def first_line(process):
    """The first line `process` prints, waiting while it works (child_bounds.Watch)."""
    watch = child_bounds.Watch(process.pid)
    while not select.select([process.stdout], [], [], child_bounds.POLL_SECONDS)[0]:
        if process.poll() is not None or watch.hung():
            return ""
    return process.stdout.readline()


def program_env():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(["build/python", "tools"]),
               PYTHONFAULTHANDLER="1", PYTHONUNBUFFERED="1")
    env.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    return env


def test_the_shell_lines_run_as_printed(root):
    found = blocks("sh")
    assert found, "the README has no shell lines outside Two commands"
    for heading, block in found:
        status, output = finish(start(["bash", "-e", "-c", block], root), "commands")
        assert status == 0, f"{heading}:\n{block}\n{output}"
        # Every PNG a command names is written.
        for png in re.findall(r"\s(\S+\.png)\b", block):
            assert (root / png).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", png


def commented_prints(block):
    """The lines `block` says its prints print: the comment of each line that is a print."""
    return re.findall(r"^print\(.*?\)\s+# (.*)$", block, re.M)


def test_the_programs_run_as_printed(root):
    found = programs()
    assert len(found) >= 5, [heading for heading, _ in found]
    pausing = []  # (block, output) of the program that pauses and runs a StepControl
    for heading, block in found:
        script = root / "program.py"
        script.write_text(block)
        status, output = finish(start([sys.executable, str(script)], root, env=program_env()),
                                "program")
        assert status == 0, f"{heading}:\n{output}"
        assert "Traceback" not in output, f"{heading}:\n{output}"
        if "set_pause_state" in block:
            pausing.append((block, output))
    # The Studio section's program pauses, steps once while paused and runs again, and prints
    # what its comments say: the status of each advance, the time, the state read back.
    assert len(pausing) == 1, "the README has no program that pauses and runs a StepControl"
    block, printed = pausing[0]
    assert "sim.PauseState.NORMAL_PAUSED" in block and "sim.PauseState.UNPAUSED" in block
    assert printed.splitlines() == commented_prints(block), printed
    # The offscreen program's camera moves: two pictures of the model from two sides.
    first, second = (read_png(root / f"arm_{i}.png") for i in (0, 1))
    assert colours(first) > 200 and colours(second) > 200
    assert np.abs(first.astype(int) - second.astype(int)).max(axis=2).mean() > 10
    # The callbacks program reports the raising callback as its exception's cause.
    assert "Python exception raised from ValueError('no controller yet')" in output
    # The streaming program's reference browser got frames of its 800 x 520 page: the panels.
    frame = read_png(root / "studio.png")
    assert frame.shape[:2] == (520, 800) and colours(frame) > 20


def default_sigint():
    """SIGINT at its default in the child, as a terminal gives it to a program that Ctrl-C ends.
    A test run started in the background (a shell's `&`) hands its children SIGINT ignored, and
    Python then leaves it ignored, so the program would never see the test's SIGINT."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def test_the_streaming_program_serves_a_browser_until_ctrl_c(root):
    """The program of docs/streaming.md that serves forever: a browser gets its frames, and Ctrl-C
    ends it."""
    (block,) = [block for block in doc_programs("streaming.md") if "while True:" in block]
    assert "Ctrl-C ends it" in block
    script = root / "program.py"
    script.write_text(block)
    process = start([sys.executable, str(script)], root, env=program_env(),
                    preexec_fn=default_sigint)
    try:
        line = first_line(process)
        found = re.match(r"serving ws://127\.0\.0\.1:(\d+)/ui$", line.strip())
        assert found, line + process.stderr.read()
        with ScriptedClient("127.0.0.1", int(found.group(1)), path="/ui", timeout=120) as client:
            assert run_script(client, [dict(viewport=(640, 400), flags=1)], 3) is None
            assert client.frames == 3
        process.send_signal(signal.SIGINT)
        status, output = finish(process, "streaming program", expect_signal=signal.SIGINT)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
    # Python ends on an unhandled KeyboardInterrupt by SIGINT, after its traceback.
    assert status == -signal.SIGINT and "\nKeyboardInterrupt\n" in output, output

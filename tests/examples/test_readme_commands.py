"""The shell lines of the README's quick start run as printed: each block in a shell of its own,
in a temporary folder laid out as the repository's root is (build/, examples/ and tools/ are
links to the real ones), so that what the commands write stays out of the tree."""
import os
import re
import signal
import subprocess
from pathlib import Path

import pytest

import process_ends

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KV_BUILD_DIR", REPO / "build")).resolve()
TIMEOUT = 300


def quick_start_blocks():
    """The ```sh blocks between the README's "## Quick start" and the next "## " heading."""
    text = (REPO / "README.md").read_text(encoding="utf-8")
    start = text.index("\n## Quick start\n")
    end = text.find("\n## ", start + 1)
    section = text[start:end if end >= 0 else len(text)]
    return re.findall(r"^```sh\n(.*?)^```$", section, re.M | re.S)


def run_block(block, cwd):
    """Runs `block` with bash, stopping at the first failing line; ends the whole process group
    (xvfb-run's X server included) when it outlives TIMEOUT."""
    process = process_ends.start(["bash", "-e", "-c", block], cwd=cwd, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, start_new_session=True)
    try:
        output, _ = process.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
        pytest.fail(f"the README's commands did not end in {TIMEOUT} s:\n{block}\n{output}")
    return process_ends.checked_end(process.returncode, output), output


def test_quick_start_commands_run_as_printed(tmp_path):
    blocks = quick_start_blocks()
    assert blocks, "the README's quick start has no shell lines"
    for name, target in (("build", BUILD), ("examples", REPO / "examples"),
                         ("tools", REPO / "tools")):
        (tmp_path / name).symlink_to(target, target_is_directory=True)
    for block in blocks:
        status, output = run_block(block, tmp_path)
        assert status == 0, f"{block}\n{output}"
        # Every PNG a command names is written.
        for png in re.findall(r"\s(\S+\.png)\b", block):
            assert (tmp_path / png).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", png

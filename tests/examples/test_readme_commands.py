"""The shell lines of the README's quick start run as printed: each block in a shell of its own,
in a temporary folder laid out as the repository's root is (build/, examples/ and tools/ are
links to the real ones), so that what the commands write stays out of the tree."""
import os
import re
import subprocess
from pathlib import Path

import pytest

import child_bounds
import process_ends

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KV_BUILD_DIR", REPO / "build")).resolve()


def quick_start_blocks():
    """The ```sh blocks between the README's "## Quick start" and the next "## " heading."""
    text = (REPO / "README.md").read_text(encoding="utf-8")
    start = text.index("\n## Quick start\n")
    end = text.find("\n## ", start + 1)
    section = text[start:end if end >= 0 else len(text)]
    return re.findall(r"^```sh\n(.*?)^```$", section, re.M | re.S)


def run_block(block, cwd):
    """Runs `block` with bash, stopping at the first failing line, within the bounds of
    child_bounds; the whole process group (xvfb-run's X server included) ends with it."""
    try:
        process = process_ends.run(["bash", "-e", "-c", block], cwd=cwd, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True)
    except child_bounds.ChildHung as hung:
        pytest.fail(f"the README's commands did not end:\n{block}\n{hung}")
    return process.returncode, process.stdout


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

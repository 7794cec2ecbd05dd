"""Fixtures of the desktop shell's integration tests (helpers live in orvane_shell_support)."""
import shutil

import pytest

from orvane_shell_support import ShellEnv, find_probe_binary


@pytest.fixture(scope="session")
def probe_binary():
    for tool in ("Xvfb", "dbus-daemon", "xwininfo"):
        if not shutil.which(tool):
            pytest.fail(f"{tool} is needed for the shell's integration tests")
    return find_probe_binary()


@pytest.fixture
def shell_env(probe_binary, tmp_path, request):
    width, height = getattr(request, "param", (1920, 1080))
    env = ShellEnv(probe_binary, tmp_path, width, height)
    yield env
    env.close()

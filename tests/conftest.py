"""Puts the built package folder, the test-only modules and the Studio's reference browser peer
(tools/studio_client) on sys.path, and bounds pytest's own process by its own time
(pytest_bounds: a test that hangs in it ends the run, named, with every thread's stack).

The build folder is KV_BUILD_DIR when set (scripts/test sets it), else build/ in the repository.
"""
import os
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("KV_BUILD_DIR", REPO / "build")).resolve()

# The tests folder itself holds helpers shared by tests in several folders (model_views); tools/
# holds the reference peer of the "Studio UI" protocol and its PNG writer.
for path in (BUILD / "python", BUILD / "test_modules", REPO / "tools", REPO / "tests"):
    if str(path) not in sys.path:
        sys.path.insert(0, str(path))

pytest_plugins = ("pytest_bounds",)

"""Puts the built package folder and the test-only modules on sys.path.

The build folder is KV_BUILD_DIR when set (scripts/test sets it), else build/ in the repository.
"""
import os
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("KV_BUILD_DIR", REPO / "build")).resolve()

# The tests folder itself holds helpers shared by tests in several folders (png_file).
for path in (BUILD / "python", BUILD / "test_modules", REPO / "tests"):
    if str(path) not in sys.path:
        sys.path.insert(0, str(path))

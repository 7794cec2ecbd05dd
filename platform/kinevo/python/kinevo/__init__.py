"""Kinevo engine: models, simulation data and the engine's extension modules."""

import os as _os

from . import _structs
from ._structs import (  # noqa: F401
    EngineError, KvCamera, KvData, KvGeom, KvModel, KvPerturb, KvSpec, KvVisOption, Option,
    forward, get_state, kinematics, kvtCamera, kvtColorSpace, kvtErrorMode, kvtGeom, kvtJoint,
    kvtLightType, kvtLogLevel, kvtMouse, kvtObj, kvtSleepState, kvtState, kvtTexture, kvtWarning,
    reset_ctrl, reset_data, set_state, state_size, step,
)

# Engine errors raised during calls from Python become Python exceptions instead of ending the
# interpreter.
_structs.set_error_mode(int(kvtErrorMode.THROW))

MODELS_DIR = _os.path.join(_os.path.dirname(__file__), "models")
SAMPLE_MODEL = _os.path.join(MODELS_DIR, "sample.json")


def load_model(path_or_text):
    """Load a model from a JSON text, a file path, or the name of a built-in model ("sample")."""
    text = str(path_or_text)
    if text.lstrip().startswith("{"):
        return _structs.parse_model(text)
    if _os.sep not in text and not _os.path.exists(text):
        builtin = _os.path.join(MODELS_DIR, text if text.endswith(".json") else text + ".json")
        if _os.path.exists(builtin):
            text = builtin
    return _structs.load_model_file(text)


try:
    from . import _callbacks  # noqa: F401
    from ._callbacks import *  # noqa: F401,F403
except ImportError:
    pass

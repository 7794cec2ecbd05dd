import ctypes
import os

import pytest

import kinevo
from kinevo import _studio


@pytest.fixture(scope="session")
def lib():
    return ctypes.CDLL(os.path.join(os.path.dirname(kinevo.__file__), "libkinevo.so"))


@pytest.fixture
def sample():
    model = kinevo.load_model("sample")
    return model, kinevo.KvData(model)


@pytest.fixture
def sim():
    return _studio.sim


@pytest.fixture
def ux():
    return _studio.ux

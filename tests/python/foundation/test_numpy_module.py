import numpy as np

import _numpy_echo


def test_module_takes_and_returns_numpy_arrays():
    src = np.arange(6, dtype=np.float64).reshape(2, 3)
    out = _numpy_echo.doubled(src)
    assert isinstance(out, np.ndarray)
    assert out.shape == (2, 3)
    np.testing.assert_array_equal(out, 2 * src)
    # Integer input is converted, not refused.
    np.testing.assert_array_equal(_numpy_echo.doubled([1, 2]), [2.0, 4.0])

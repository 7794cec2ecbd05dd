"""A failing Python callback cannot hand its error to the engine: the trampoline reports
"Python exception raised" through the engine's error path, and if that returns, the process ends.
Each case runs in a child process."""

import signal

import pytest

CHILD = """
    import ctypes, os, sys
    import kinevo
    lib = ctypes.CDLL(os.path.join(os.path.dirname(kinevo.__file__), "libkinevo.so"))
    lib.kvtest_fire.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int,
                                ctypes.c_int, ctypes.POINTER(ctypes.c_double)]
    lib.kvu_setErrorMode({mode})
    model = kinevo.load_model("sample")
    data = kinevo.KvData(model)

    def raises(*args):
        raise ValueError("from the callback")

    kinevo.set_{slot}({callback})
    print("firing", flush=True)
    lib.kvtest_fire(b"{slot}", model.address, {data}, 1, {new_thread}, None)
    print("returned to Python", flush=True)
"""

RETURN, THROW, EXIT = 0, 1, 2


@pytest.mark.parametrize("slot, callback", [
    ("kvcb_act_gain", "raises"),
    ("kvcb_contactfilter", "lambda m, d, a, b: 1.5"),   # not an integer
    ("kvcb_time", "lambda: 'soon'"),                     # not a number
    ("kvcb_control", "lambda m: None"),                  # wrong arity raises TypeError
])
@pytest.mark.parametrize("new_thread", [0, 1])
def test_error_path_that_returns_ends_the_process(run_child, slot, callback, new_thread):
    result = run_child(CHILD.format(mode=RETURN, slot=slot, callback=callback,
                                    data="data.address", new_thread=new_thread),
                       expect_signal=signal.SIGABRT)
    assert result.returncode == -signal.SIGABRT, result.stderr
    assert "firing" in result.stdout and "returned to Python" not in result.stdout
    assert "ERROR: Python exception raised" in result.stderr


def test_exit_mode_reports_the_error_and_exits(run_child):
    result = run_child(CHILD.format(mode=EXIT, slot="kvcb_act_dyn", callback="raises",
                                    data="data.address", new_thread=1))
    assert result.returncode == 1
    assert "ERROR: Python exception raised" in result.stderr
    assert "returned to Python" not in result.stdout


def test_throw_mode_on_a_native_thread_ends_the_process(run_child):
    # The package's default mode throws; nothing on the engine's own thread can catch it.
    result = run_child(CHILD.format(mode=THROW, slot="kvcb_sensor", callback="raises",
                                    data="data.address", new_thread=1),
                       expect_signal=signal.SIGABRT)
    assert result.returncode == -signal.SIGABRT
    assert "returned to Python" not in result.stdout


def test_data_without_a_python_wrapper_ends_before_the_callable_runs(run_child):
    code = CHILD.format(mode=RETURN, slot="kvcb_passive", callback="called",
                        data="model.address", new_thread=1)  # not a data struct
    code = code.replace("    def raises(*args):", "    def called(*args):\n"
                        "        print('callable ran', flush=True)\n\n    def raises(*args):")
    result = run_child(code, expect_signal=signal.SIGABRT)
    assert result.returncode == -signal.SIGABRT
    assert "callable ran" not in result.stdout

"""FatalError's Python type: made once per process, kept in builtins, safe from their changes.
Each case runs in a fresh interpreter, since the type is created at the first raise."""

import textwrap

import process_ends

PRELUDE = """
    import builtins, ctypes, gc, os
    import kinevo
    from kinevo._batch import Batch
    lib = ctypes.CDLL(os.path.join(os.path.dirname(kinevo.__file__), "libkinevo.so"))
    lib.kvtest_scriptMessage.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                                         ctypes.c_char_p]
    batch = Batch(kinevo.load_model("sample"), 2)

    def raised():
        lib.kvtest_scriptMessage(b"kvb_step", 3, None, b"boom")
        try:
            batch.step()
        except Exception as e:
            return e
"""


def run(code):
    result = process_ends.run(["/usr/bin/python3", "-c", textwrap.dedent(PRELUDE + code)],
                              capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return result.stdout.split()


def test_first_raise_creates_the_type_in_builtins():
    assert run("""
    print(hasattr(builtins, "__KINEVO_ERROR_FatalError"))
    first, second = raised(), raised()
    print(type(first) is type(second) is builtins.__KINEVO_ERROR_FatalError)
    """) == ["False", "True"]


def test_deleting_the_builtins_entry_leaves_the_type_alive():
    assert run("""
    first = type(raised())
    del builtins.__KINEVO_ERROR_FatalError
    gc.collect()
    second = type(raised())
    print(first is second, second.__name__, second.__module__)
    """) == ["True", "FatalError", "kinevo"]


def test_an_object_already_under_the_key_is_used():
    assert run("""
    class Preset(Exception):
        pass
    builtins.__KINEVO_ERROR_FatalError = Preset
    error = raised()
    print(type(error) is Preset, str(error))
    """) == ["True", "boom"]

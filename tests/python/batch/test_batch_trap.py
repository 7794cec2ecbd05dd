"""Engine errors during batch calls arrive as FatalError; the thread's logging state survives."""

import builtins
import ctypes

import pytest

import kinevo._callbacks as callbacks
from batch_support import LOG_HANDLER
from child_bounds import wait_in_this_process
from kinevo._batch import Batch


def fatal_error_of(call):
    with pytest.raises(Exception) as caught:
        call()
    return caught.value


@pytest.fixture
def batch(model):
    return Batch(model, 3)


@pytest.mark.parametrize("prefix, text, expected", [
    (None, "simulation diverged", "simulation diverged"),
    (b"Stepper", "simulation diverged", "Stepper: simulation diverged"),
    (b"", "x" * 1023, ": " + "x" * 1023),
])
def test_engine_error_becomes_fatal_error_with_its_text(lib, batch, prefix, text, expected):
    lib.kvtest_scriptMessage(b"kvb_step", 3, prefix, text.encode())
    error = fatal_error_of(batch.step)
    assert str(error) == expected
    fatal = type(error)
    assert fatal is builtins.__KINEVO_ERROR_FatalError
    assert (fatal.__name__, fatal.__qualname__, fatal.__module__) == ("FatalError", "FatalError",
                                                                     "kinevo")
    assert fatal.__bases__ == (Exception,)


def test_every_trapped_call_raises_the_same_type(lib, model, batch):
    import kinevo
    data = kinevo.KvData(model)
    calls = {
        "kvb_makeBatch": lambda: Batch(model, 2),
        "kvb_step": batch.step,
        "kvb_forward": batch.forward,
        "kvb_reset": batch.reset,
        "kvb_setConst": batch.set_const,
        "kvb_getData": lambda: batch.get_data(0, data),
        "kvb_setModels": lambda: batch.set_models(None),
        "kvb_stateComponent": lambda: batch.state_component(2),
        "kvb_output": lambda: batch.output("qpos"),
        "kvb_rollout": lambda: batch.rollout(None, 1, None, 0, []),
    }
    types = set()
    for call, run in calls.items():
        lib.kvtest_scriptMessage(call.encode(), 3, None, call.encode())
        error = fatal_error_of(run)
        assert str(error) == call
        types.add(type(error))
    assert types == {builtins.__KINEVO_ERROR_FatalError}


def test_records_below_error_level_go_to_the_thread_handler_then_global_then_nowhere(lib, batch):
    thread_records, global_records = [], []
    on_thread = LOG_HANDLER(lambda r: thread_records.append((r[0].level, r[0].message)))
    on_global = LOG_HANDLER(lambda r: global_records.append((r[0].level, r[0].message)))

    lib.kvu_setLogHandler(ctypes.cast(on_global, ctypes.c_void_p))
    lib._kvPRIVATE_setTlsLogHandler(ctypes.cast(on_thread, ctypes.c_void_p))
    lib.kvtest_scriptMessage(b"kvb_step", 1, None, b"to the thread")
    assert batch.step() == 0
    lib._kvPRIVATE_setTlsLogHandler(None)
    lib.kvtest_scriptMessage(b"kvb_forward", 2, None, b"to the process")
    assert batch.forward() == 0
    lib.kvu_setLogHandler(None)
    lib.kvtest_scriptMessage(b"kvb_reset", 0, None, b"dropped")
    assert batch.reset() == 0

    assert thread_records == [(1, b"to the thread")]
    assert global_records == [(2, b"to the process")]


def emitted_during_the_call(lib, batch, data):
    lib.kvtest_scriptMessage(b"kvb_getData", 1, None, b"record")


def emitted_by_a_warning_hook_inside_the_call(lib, batch, data):
    callbacks.set_kvu_user_warning(lambda message: lib.kvtest_emit(1, None, b"record"))
    lib.kvtest_scriptFire(b"kvb_getData", b"kvu_user_warning", None, None, 0)


def emitted_by_a_batch_call_that_the_hook_makes(lib, batch, data):
    def hook(message):
        lib.kvtest_scriptMessage(b"kvb_forward", 1, None, b"record")
        assert batch.forward() == 0

    callbacks.set_kvu_user_warning(hook)
    lib.kvtest_scriptFire(b"kvb_getData", b"kvu_user_warning", None, None, 0)


@pytest.mark.parametrize("route", [emitted_during_the_call,
                                   emitted_by_a_warning_hook_inside_the_call,
                                   emitted_by_a_batch_call_that_the_hook_makes])
def test_records_below_error_level_reach_the_thread_handler_whatever_runs_them(lib, model, batch,
                                                                                route):
    """Python code that a trapped call runs logs to the handler the thread has outside the trap,
    as the call itself does; the process-wide handler gets nothing."""
    import kinevo
    thread_records, global_records = [], []
    on_thread = LOG_HANDLER(lambda r: thread_records.append((r[0].level, r[0].message)))
    on_global = LOG_HANDLER(lambda r: global_records.append((r[0].level, r[0].message)))
    lib.kvu_setLogHandler(ctypes.cast(on_global, ctypes.c_void_p))
    address = ctypes.cast(on_thread, ctypes.c_void_p).value
    lib._kvPRIVATE_setTlsLogHandler(address)
    data = kinevo.KvData(model)
    route(lib, batch, data)
    assert batch.get_data(0, data) is None
    assert (thread_records, global_records) == ([(1, b"record")], [])
    assert lib._kvPRIVATE_setTlsLogHandler(None) == address


def fired_on_the_thread(lib, model, data):
    lib.kvtest_fire(b"kvu_user_warning", None, None, 0, 0, None)


def fired_inside_a_step(lib, model, data):
    import kinevo
    lib.kvtest_scriptFire(b"kv_step", b"kvu_user_warning", None, None, 0)
    kinevo.step(model, data)


@pytest.mark.parametrize("route", [fired_on_the_thread, fired_inside_a_step])
def test_a_hook_outside_every_trap_logs_to_the_thread_handler(lib, model, route):
    """Without a trap in force, a hook's Python keeps the thread's own handler."""
    import kinevo
    lib.kvtest_fire.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int,
                                ctypes.c_int, ctypes.c_void_p]
    thread_records, global_records = [], []
    on_thread = LOG_HANDLER(lambda r: thread_records.append((r[0].level, r[0].message)))
    on_global = LOG_HANDLER(lambda r: global_records.append((r[0].level, r[0].message)))
    lib.kvu_setLogHandler(ctypes.cast(on_global, ctypes.c_void_p))
    address = ctypes.cast(on_thread, ctypes.c_void_p).value
    lib._kvPRIVATE_setTlsLogHandler(address)
    callbacks.set_kvu_user_warning(lambda message: lib.kvtest_emit(1, None, b"record"))
    route(lib, model, kinevo.KvData(model))
    assert (thread_records, global_records) == ([(1, b"record")], [])
    assert lib._kvPRIVATE_setTlsLogHandler(None) == address


@pytest.mark.parametrize("fails", [False, True])
def test_thread_handler_is_restored_after_the_call(lib, batch, fails):
    records = []
    handler = LOG_HANDLER(lambda r: records.append(r[0].message))
    address = ctypes.cast(handler, ctypes.c_void_p).value
    lib._kvPRIVATE_setTlsLogHandler(address)
    if fails:
        lib.kvtest_scriptMessage(b"kvb_step", 3, None, b"boom")
        with pytest.raises(Exception, match="^boom$"):
            batch.step()
    else:
        batch.step()
    assert lib._kvPRIVATE_setTlsLogHandler(None) == address
    assert records == []


def test_nested_traps_chain_to_the_outer_handler_without_recursion(lib, model, batch):
    inner_batch = Batch(model, 2)
    seen, inner_errors = [], []

    def handler(record):
        text = record[0].message.decode()
        seen.append(text)
        if text == "outer":
            # A trapped batch call made from inside a trapped batch call on the same thread.
            lib.kvtest_scriptMessage(b"kvb_forward", 1, None, b"inner")
            lib.kvtest_scriptMessage(b"kvb_forward", 3, None, b"inner failure")
            try:
                inner_batch.forward()
            except Exception as e:  # noqa: BLE001 - recorded and checked below
                inner_errors.append((type(e).__name__, str(e)))

    thunk = LOG_HANDLER(handler)
    address = ctypes.cast(thunk, ctypes.c_void_p).value
    lib._kvPRIVATE_setTlsLogHandler(address)
    lib.kvtest_scriptMessage(b"kvb_step", 1, None, b"outer")
    lib.kvtest_scriptMessage(b"kvb_step", 1, None, b"after")
    assert batch.step() == 0

    assert seen == ["outer", "inner", "after"]
    assert inner_errors == [("FatalError", "inner failure")]
    assert lib._kvPRIVATE_setTlsLogHandler(None) == address


def test_an_error_on_another_thread_does_not_reach_this_threads_trap(lib, model, batch):
    import threading
    import kinevo
    errors = []

    def other_thread():
        try:
            kinevo._structs.engine_error("elsewhere")
        except Exception as e:  # noqa: BLE001
            errors.append(type(e).__name__)

    # The other thread's error takes its own (throwing) path while this thread's call is blocked
    # inside its trap.
    lib.kvtest_blockNext(b"kvb_step")
    stepping = threading.Thread(target=lambda: errors.append(batch.step()))
    stepping.start()
    assert wait_in_this_process(lambda: lib.kvtest_waitBlocked(0.1) == 1), "no step blocked"
    worker = threading.Thread(target=other_thread)
    worker.start()
    worker.join()
    lib.kvtest_release()
    assert wait_in_this_process(lambda: not stepping.is_alive()), "the step did not return"
    assert errors == ["EngineError", 0]


def test_untrapped_engine_error_from_python_inside_a_trap_stays_there(lib, batch):
    import kinevo
    caught = []

    def handler(record):
        if record[0].message == b"outer":
            try:
                kinevo._structs.engine_error("raised in the handler")  # no trap of its own
            except Exception as e:  # noqa: BLE001
                caught.append((type(e).__name__, str(e)))

    thunk = LOG_HANDLER(handler)
    lib._kvPRIVATE_setTlsLogHandler(ctypes.cast(thunk, ctypes.c_void_p))
    lib.kvtest_scriptMessage(b"kvb_step", 1, None, b"outer")
    assert batch.step() == 0   # the outer call is untouched
    assert caught == [("FatalError", "raised in the handler")]

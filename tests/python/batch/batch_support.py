"""Slot names, the engine's log record and call-log helpers shared by the kinevo._batch tests."""

import ctypes
import os

import kinevo

GUARDED_SLOTS = ["kvcb_passive", "kvcb_control", "kvcb_contactfilter", "kvcb_sensor",
                 "kvcb_time", "kvcb_act_dyn", "kvcb_act_gain", "kvcb_act_bias"]
ALL_SLOTS = ["kvu_user_warning", "kvu_user_malloc", "kvu_user_free"] + GUARDED_SLOTS


class LogRecord(ctypes.Structure):
    _fields_ = [("level", ctypes.c_int), ("topic", ctypes.c_int),
                ("message", ctypes.c_char * 1024), ("prefix", ctypes.c_char_p),
                ("extra", ctypes.c_char_p), ("file", ctypes.c_char_p), ("func", ctypes.c_char_p)]


LOG_HANDLER = ctypes.CFUNCTYPE(None, ctypes.POINTER(LogRecord))


def _declare(engine):
    c_int, c_char_p, c_void_p = ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p
    signatures = {
        "kvtest_scriptMessage": ([c_char_p, c_int, c_char_p, c_char_p], None),
        "kvtest_fire": ([c_char_p, c_void_p, c_void_p, c_int, c_int,
                         ctypes.POINTER(ctypes.c_double)], c_int),
        "kvtest_batchLogCall": ([c_int], c_char_p),
        "kvtest_batchLogValue": ([c_int, c_char_p], ctypes.c_int64),
        "kvtest_batchLogIds": ([c_int, ctypes.POINTER(c_int), c_int], c_int),
        "kvtest_batchLogKeyframe": ([c_int, ctypes.POINTER(c_int), c_int], c_int),
        "kvtest_batchLogModels": ([c_int, ctypes.POINTER(c_void_p), c_int], c_int),
        "kvtest_batchLogRecord": ([c_int, c_int, ctypes.POINTER(c_char_p), ctypes.POINTER(c_int),
                                   ctypes.POINTER(c_void_p)], c_int),
        "kvtest_blockNext": ([c_char_p], None),
        "kvtest_waitBlocked": ([ctypes.c_double], c_int),
        "kvtest_gilHeld": ([c_char_p], c_int),
        "kvtest_callCount": ([c_char_p], c_int),
        "kvtest_setGilProbe": ([c_int], None),
        "kvtest_lastError": ([], c_char_p),
        "kvtest_emit": ([c_int, c_char_p, c_char_p], None),
        "_kvPRIVATE_setTlsLogHandler": ([c_void_p], c_void_p),
        "_kvPRIVATE_getGlobalLogHandler": ([], c_void_p),
        "kvu_setLogHandler": ([c_void_p], c_void_p),
        "kvu_setErrorMode": ([c_int], c_int),
        "kv_stateSize": ([c_void_p, ctypes.c_uint], c_int),
        "kv_jac": ([c_void_p, c_void_p, c_void_p, c_void_p, c_void_p, c_int], None),
        "kv_ray": ([c_void_p, c_void_p, c_void_p, c_void_p, c_void_p, ctypes.c_ubyte, c_int,
                    c_void_p, c_void_p], ctypes.c_double),
        "kv_kinematics": ([c_void_p, c_void_p], None),
        "kv_comPos": ([c_void_p, c_void_p], None),
    }
    for name, (args, result) in signatures.items():
        function = getattr(engine, name)
        function.argtypes = args
        function.restype = result
    return engine


def load_engine():
    """libkinevo.so from the package folder, with the signatures the tests call."""
    return _declare(ctypes.CDLL(os.path.join(os.path.dirname(kinevo.__file__), "libkinevo.so")))


def log_entries(lib, call):
    """Indices of the call-log entries of engine call `call`, in call order."""
    return [i for i in range(lib.kvtest_batchLogSize())
            if lib.kvtest_batchLogCall(i) == call.encode()]


def last_log(lib, call):
    entries = log_entries(lib, call)
    assert entries, call + " was not called"
    return entries[-1]


def log_value(lib, i, key):
    return lib.kvtest_batchLogValue(i, key.encode())


def log_ids(lib, i, keyframe=False):
    out = (ctypes.c_int * 64)()
    count = (lib.kvtest_batchLogKeyframe if keyframe else lib.kvtest_batchLogIds)(i, out, 64)
    return None if count < 0 else list(out[:count])

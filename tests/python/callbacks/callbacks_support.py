"""Slot names and raw hook access shared by the kinevo._callbacks tests."""

import ctypes

SLOTS = [
    "kvu_user_warning", "kvu_user_malloc", "kvu_user_free",
    "kvcb_passive", "kvcb_control", "kvcb_contactfilter", "kvcb_sensor",
    "kvcb_time", "kvcb_act_dyn", "kvcb_act_gain", "kvcb_act_bias",
]
MEMORY_SLOTS = ["kvu_user_malloc", "kvu_user_free"]


def raw_slot(engine, slot):
    """The address the engine's hook variable holds, or None."""
    return ctypes.c_void_p.in_dll(engine, slot).value


def address_of(function_pointer):
    return ctypes.cast(function_pointer, ctypes.c_void_p).value

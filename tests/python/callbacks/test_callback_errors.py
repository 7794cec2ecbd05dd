"""UnexpectedError: the shared exception type, and the setters' failure when ctypes is missing."""

SUFFIX = " (this error not expected to ever occur, please report it to Kinevo developers!)"


def test_setters_need_ctypes_except_for_none_on_time_and_memory(run_child):
    result = run_child("""
        import builtins, sys
        sys.modules["ctypes"] = None           # every import of ctypes now fails
        import kinevo._callbacks as cb

        for slot in ["kvu_user_malloc", "kvu_user_free", "kvcb_time"]:
            getattr(cb, "set_" + slot)(None)    # needs nothing of ctypes
        try:
            cb.set_kvcb_control(None)
        except Exception as e:
            error = e
        t = type(error)
        print(t.__module__, t.__qualname__, t.__bases__ == (Exception,))
        print(builtins.__KINEVO_ERROR_UnexpectedError is t)
        print(repr(str(error)))
        try:
            cb.set_kvu_user_malloc(print)       # the lookup is not retried: same error
        except Exception as e:
            print(type(e) is t, str(e) == str(error))
    """)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "kinevo UnexpectedError True"
    assert lines[1] == "True"
    assert lines[2] == repr("cannot find `ctypes._CFuncPtr`" + SUFFIX)
    assert lines[3] == "True True"
    assert len(SUFFIX) == 80


def test_type_is_shared_through_builtins_and_survives_deletion_of_the_entry(run_child):
    result = run_child("""
        import builtins, gc, sys
        sys.modules["ctypes"] = None
        import kinevo._callbacks as cb

        def raised():
            try:
                cb.set_kvcb_passive(None)
            except Exception as e:
                return type(e)

        first = raised()
        del builtins.__KINEVO_ERROR_UnexpectedError
        gc.collect()
        second = raised()                       # the module kept its own reference
        print(first is second, first.__name__, first.__module__)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "True UnexpectedError kinevo"


def test_an_object_already_under_the_key_is_used_as_the_type(run_child):
    result = run_child("""
        import builtins, sys
        class Preset(Exception):
            pass
        builtins.__KINEVO_ERROR_UnexpectedError = Preset
        sys.modules["ctypes"] = None
        import kinevo._callbacks as cb
        try:
            cb.set_kvcb_sensor(None)
        except Preset as e:
            print("preset", str(e).startswith("cannot find"))
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "preset True"


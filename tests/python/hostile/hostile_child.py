"""The child interpreter of the hostile-argument harness: runs a batch of calls and reports each
one's start and end on a pipe, so the parent knows which call was running when the child died.

    hostile_child.py <report-fd>     reads the cases, one JSON object a line, from stdin

A case is {"t": target id, "recv": receiver, "args": [label per parameter], "mode": mode}:
  recv  "good" (the shared live object), "other" (one from the other context or model),
        "unbuilt" (Cls.__new__(Cls)), "destroyed" (after its free()/end_session()), or, for
        constructors, "new" (Cls(...)) where "good" calls __init__ again on a live object;
  args  "good", "default" (left out) or a hostile label of hostile_surface;
  mode  "plain", "thread" (called on a new thread) or "frame" (inside a frame of the Studio's
        interface).
Every Python exception is a good outcome: the harness looks for deaths, exits and hangs only.
"""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import hostile_surface  # noqa: E402


def describe(case, target=None):
    """"module.Class.method[self=unbuilt](name=label, ...) in thread"."""
    params = target.params if target else []
    parts = []
    for i, label in enumerate(case["args"]):
        if label == "default":
            continue
        name = params[i].name if i < len(params) else f"arg{i}"
        parts.append(f"{name}={label}")
    recv = case.get("recv", "good")
    head = case["t"]
    if target is not None and target.kind == "setter":
        head = head.rstrip("=")
        text = f"{head}[self={recv}] = {parts[0].split('=', 1)[1] if parts else '?'}"
    else:
        if target is not None and target.kind == "constructor" and recv == "new":
            head = head[: -len(".__init__")]
        elif recv not in ("good", "new") or (target is not None and target.kind != "function"
                                            and recv != "good"):
            head += f"[self={recv}]"
        elif target is not None and target.kind == "constructor":
            head += "[self=live]"
        text = f"{head}({', '.join(parts)})"
    mode = case.get("mode", "plain")
    return text + ("" if mode == "plain" else f" in {mode}")


# Planted faults for the harness's own tests: ids that start with "!" never name a target.
_armed = []


def run_planted(case):
    import atexit
    import signal
    import time

    op = case["t"][1:]
    if op == "segv":
        os.kill(os.getpid(), signal.SIGSEGV)
    elif op == "exit":
        os._exit(3)
    elif op == "hang":
        time.sleep(3600)
    elif op == "arm":
        _armed.append(True)
    elif op == "segv-if-armed" and _armed:
        os.kill(os.getpid(), signal.SIGSEGV)
    elif op == "segv-at-exit":
        atexit.register(lambda: os.kill(os.getpid(), signal.SIGSEGV))
    elif op == "raise":
        raise ValueError("planted")


def run_case(world, case):
    if case["t"].startswith("!"):
        return run_planted(case)
    target = world.targets[case["t"]]
    args, kwargs = [], {}
    for i, label in enumerate(case["args"]):
        param = target.params[i] if i < len(target.params) else None
        if label == "default" or (label == "good" and target.kind == "constructor"
                                  and param.default == "None"):
            continue
        value = world.good_for(target, param) if label == "good" else world.hostile(label, param)
        if kwargs or len(args) < i:
            kwargs[param.name] = value
        else:
            args.append(value)
    recv_label = case.get("recv", "good")
    cls = world.classes.get(target.owner) if target.owner else None

    def receiver():
        return world.object_of(cls, recv_label, target.owner)

    if target.kind == "function":
        holder = getattr(world.studio, target.module)
        fn = getattr(cls if cls is not None else holder, target.attr)
        call = lambda: fn(*args, **kwargs)  # noqa: E731
    elif target.kind == "constructor":
        if recv_label == "new":
            call = lambda: cls(*args, **kwargs)  # noqa: E731
        else:
            obj = receiver()
            call = lambda: cls.__init__(obj, *args, **kwargs)  # noqa: E731
    elif target.kind == "getter":
        obj = receiver()
        call = lambda: getattr(obj, target.attr)  # noqa: E731
    elif target.kind == "setter":
        obj = receiver()
        call = lambda: setattr(obj, target.attr, args[0] if args else None)  # noqa: E731
    else:
        obj = receiver()
        call = lambda: getattr(cls, target.attr)(obj, *args, **kwargs)  # noqa: E731

    mode = case.get("mode", "plain")
    if mode == "thread":
        return hostile_surface.run_in_thread(call)
    if mode == "frame":
        world.open_frame()
        try:
            return call()
        finally:
            world.close_frame()
    return call()


def main():
    report = os.fdopen(int(sys.argv[1]), "w", buffering=1)
    cases = [json.loads(line) for line in sys.stdin if line.strip()]
    tmp = tempfile.mkdtemp(prefix="hostile-")
    world = None
    if any(not case["t"].startswith("!") for case in cases):
        try:  # the objects first, so that every call gets the same time
            world = hostile_surface.World(tmp)
        except Exception as e:  # noqa: BLE001 - then each call reports it
            print(f"cannot make the objects of the calls: {e}", file=sys.stderr, flush=True)
    report.write("READY\n")
    kept = []
    trace = os.environ.get("KV_HOSTILE_TRACE") == "1"
    for i, case in enumerate(cases):
        report.write(f"S {i}\n")
        outcome = "ok"
        try:
            if world is None and not case["t"].startswith("!"):
                world = hostile_surface.World(tmp)
            result = run_case(world, case)
            kept.append(result)  # results live until the end, as a program's would
            if len(kept) > 64:
                kept.pop(0)
        except BaseException as e:  # noqa: BLE001 - every Python error is a good outcome
            outcome = type(e).__name__
            if trace:
                print(f"case {i}: {json.dumps(case)}: {outcome}: {e}", file=sys.stderr,
                      flush=True)
        report.write(f"E {i} {outcome}\n")
    report.write("END\n")
    # The interpreter ends normally: what the objects do at exit is part of the run.


if __name__ == "__main__":
    main()

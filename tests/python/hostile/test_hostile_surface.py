"""The hostile-argument harness: its own machinery on planted faults, the surface it finds, and a
bounded run over the whole of `kinevo._studio` that fails naming every call that ended its child.

KV_HOSTILE_SECONDS bounds the run (default 120 s, 180 s under the sanitizer; 0 skips it),
KV_HOSTILE_JOBS sets the children at a time and KV_HOSTILE_SEED the order of the calls.
KV_HOSTILE_ALLOW_KNOWN=1 passes deaths of the crash classes in hostile_run.KNOWN_CLASSES (they are
still printed); a death of no known class always fails.
"""
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import hostile_run  # noqa: E402


def harness(cases, **overrides):
    args = hostile_run.parse_args(["--quiet", "--jobs", "2", "--seconds", "60", "--grace", "60",
                                   "--case-timeout", "3", "--start-timeout", "8"])
    for key, value in overrides.items():
        setattr(args, key, value)
    h = hostile_run.Harness(args, cases=cases)
    h.runner.plain = True  # planted faults only: the sanitizer would report them as its own
    return h


def planted(op, n=1):
    return [dict(t=f"!{op}", recv="good", args=[], mode="plain") for _ in range(n)]


def test_planted_deaths_are_found_named_and_bisected():
    ok = planted("raise", 5)
    cases = (ok + planted("segv") + ok + planted("exit") + ok + planted("arm") + ok
             + planted("segv-if-armed") + ok + planted("hang"))
    h = harness(cases, batch=100, max_deaths=10)
    deaths = h.run()
    found = {(d.call, d.how, tuple(d.context)) for d in deaths}
    assert found == {
        ("!segv()", "SIGSEGV", ()),
        ("!exit()", "exit(3)", ()),
        ("!segv-if-armed()", "SIGSEGV", ("!arm()",)),
        ("!hang()", "hang (no return in 3 s of its own time)", ()),
    }
    # Every planted call ran (those after a death in a new child), and no child is left.
    assert h.outcomes["ValueError"] == 25 and not h.queue
    assert h.raw_deaths >= 4 and not h.runner.live


def test_a_death_at_exit_is_bisected_to_the_call_that_caused_it():
    cases = planted("raise", 6) + [dict(t="!segv-at-exit", recv="good", args=[], mode="plain")] \
        + planted("raise", 3)
    deaths = harness(cases, batch=100).run()
    assert [(d.call, d.how) for d in deaths] == [("!segv-at-exit()", "SIGSEGV at exit")]


def test_the_surface_is_found_by_introspection():
    listing = hostile_run.list_surface()
    ids = {t["id"]: t for t in listing["targets"]}
    modules = {i.split(".")[0] for i in ids}
    assert modules == {"_render_filament", "native_viewer_cc", "sim", "ux", "window",
                       "headless_ui", "state_payload"}
    for expected, kind in [("_render_filament.Context.create_texture", "method"),
                           ("_render_filament.Context.__init__", "constructor"),
                           ("_render_filament.model_render_opts", "function"),
                           ("ux.UxState.state=", "setter"), ("ux.UxState.state", "getter"),
                           ("native_viewer_cc.ModelScene.sync", "method"),
                           ("headless_ui.HeadlessUi.upload_image", "method")]:
        assert ids[expected]["kind"] == kind, expected
    sync = [p["name"] for p in ids["native_viewer_cc.ModelScene.sync"]["params"]]
    assert sync[:4] == ["width", "height", "model", "data"]
    assert ids["native_viewer_cc.ModelScene.sync"]["params"][3]["object"]
    # The same seed gives the same calls in the same order; another seed another order.
    first = hostile_run.make_cases(listing, 7)
    assert first == hostile_run.make_cases(listing, 7)
    assert first != hostile_run.make_cases(listing, 8)


def test_no_call_ends_its_child(capsys):
    args = hostile_run.parse_args(["--quiet"])
    if args.seconds <= 0:
        pytest.skip("KV_HOSTILE_SECONDS=0")
    h = hostile_run.Harness(args)
    h.run()
    with capsys.disabled():
        h.report()
    allow_known = os.environ.get("KV_HOSTILE_ALLOW_KNOWN") == "1"
    failing = [d for d in h.deaths if not (allow_known and d.known)]
    assert h.outcomes["ok"] > 0, "no call succeeded: the children cannot build their objects"
    assert not failing, "calls that ended their child:\n" + "\n".join(
        f"  {d.call} -> {d.how}" + "".join(f"\n      after {c}" for c in d.context)
        for d in failing)

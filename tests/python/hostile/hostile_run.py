#!/usr/bin/env python3
"""The hostile-argument harness of `kinevo._studio`: calls every function, constructor, method and
property of every submodule with hostile arguments in child interpreters, and reports each call
that ends its child (a signal, an exit of its own, or a hang).

    hostile_run.py [--seconds N] [--jobs N] [--seed N] [--batch N] [--json FILE]
    hostile_run.py --repro 'JSON list of cases'      runs those calls in one child and says how
                                                    it ended

The calls come from introspection (hostile_surface.surface) and are made in a fixed order given
the seed: first every target with good arguments, then, shuffled together, the same in another
thread and inside a frame of the Studio's interface, with a receiver of another context or
model, never built or destroyed, with one hostile argument at a time, and random mixes. Children run `--batch` calls each, `--jobs` at a time,
under resource limits; when a child dies, the calls it ran are bisected down to the one that
killed it (with the earlier call it needs, if any). After `--max-deaths` deaths of one target its
remaining calls are dropped, so one fault does not use up the time.

Deaths print as "ux.view_gizmo_gui(model=other, ...) -> SIGSEGV", with the repro, and are grouped
by the crash classes of KNOWN_CLASSES; the last line gives the totals: calls, children, deaths.
"""
import argparse
import collections
import dataclasses
import glob
import json
import os
import random
import re
import resource
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(1, os.path.dirname(os.path.dirname(HERE)))  # the tests folder: process_ends
import child_bounds  # noqa: E402
import process_ends  # noqa: E402

CHILD = os.path.join(HERE, "hostile_child.py")
PYTHON = "/usr/bin/python3"

# Calls left out on purpose, with the reason. Keep this short: a call is skipped only when it
# blocks or is slow by design, never because it crashes.
SKIPPED = {
}

# Crash classes already known and being mended elsewhere: (class, pattern over the call text).
# Deaths that match are still reported; KV_HOSTILE_ALLOW_KNOWN=1 lets the pytest entry pass them.
KNOWN_CLASSES = [
]

HOSTILE_LABELS = None  # filled from hostile_surface on first use


def _signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"signal {number}"


@dataclasses.dataclass
class ChildResult:
    outcomes: list  # per finished case: "ok" or the Python exception's type name
    death: str = None  # None, or how it ended: "SIGSEGV", "exit(3)", "hang (...)", ...
    index: int = None  # the case that was running when it died (None: after the last one)
    detail: str = ""  # the sanitizer's first error line or the last lines of stderr


class Runner:
    """Runs children; tracks every live one so that all can be ended on the way out."""

    def __init__(self, case_timeout, start_timeout, mem_mb):
        self.case_timeout = case_timeout
        self.start_timeout = start_timeout
        self.mem_mb = mem_mb
        self.children = 0
        self.calls = 0
        self.lock = threading.Lock()
        self.live = set()
        self.asan = "libasan" in os.environ.get("LD_PRELOAD", "")
        self.keep_stderr = False
        self.plain = False

    def _limits(self):
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 30, 1 << 30))
        if self.plain or not self.asan:  # the sanitizer's shadow memory needs the address space
            limit = self.mem_mb << 20
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    def _env(self, tmp):
        env = dict(os.environ)
        env.update(HOME=tmp, XDG_CONFIG_HOME=tmp, TMPDIR=tmp, PYTHONDONTWRITEBYTECODE="1")
        if self.plain:  # children that never load the modules need no sanitizer runtime
            env.pop("LD_PRELOAD", None)
        elif self.asan:
            extra = f"hard_rss_limit_mb={self.mem_mb}:max_allocation_size_mb={self.mem_mb // 2}"
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), extra]))
        return env

    def kill_all(self):
        with self.lock:
            live = list(self.live)
        for proc in live:
            _kill(proc)

    def run(self, cases):
        """Runs `cases` in one child; returns a ChildResult."""
        tmp = tempfile.mkdtemp(prefix="hostile-child-")
        read_fd, write_fd = os.pipe()
        err_path = os.path.join(tmp, "stderr")
        with open(err_path, "wb") as err:
            proc = process_ends.start(
                [PYTHON, CHILD, str(write_fd)], stdin=subprocess.PIPE,
                stdout=subprocess.DEVNULL, stderr=err, pass_fds=(write_fd,), cwd=tmp,
                env=self._env(tmp), start_new_session=True, preexec_fn=self._limits)
        os.close(write_fd)
        with self.lock:
            self.live.add(proc)
            self.children += 1
        outcomes, running, ended, hang = [], None, False, None
        try:
            try:
                proc.stdin.write("".join(json.dumps(c) + "\n" for c in cases).encode())
                proc.stdin.close()
            except BrokenPipeError:
                pass
            buffer = b""
            # Each call is bounded by the child's own use of time since the last line it wrote
            # (child_bounds), never by the wall clock: a busy machine slows a call, never fails it.
            limit = self.start_timeout
            watch = child_bounds.Watch(proc.pid, limit, limit)
            while True:
                ready, _, _ = select.select([read_fd], [], [], child_bounds.POLL_SECONDS)
                if ready:
                    chunk = os.read(read_fd, 65536)
                    if not chunk:
                        break
                    buffer += chunk
                    lines = 0
                    while b"\n" in buffer:
                        line, buffer = buffer.split(b"\n", 1)
                        words = line.decode().split()
                        if not words:
                            continue
                        lines += 1
                        if words[0] == "READY":  # the child has made its objects
                            limit = self.case_timeout
                        elif words[0] == "S":
                            running = int(words[1])
                        elif words[0] == "E":
                            outcomes.append(words[2])
                            running = None
                        elif words[0] == "END":
                            ended = True
                            limit = self.start_timeout  # the interpreter's own exit
                    if lines:
                        watch = child_bounds.Watch(proc.pid, limit, limit)
                elif watch.hung():
                    hang = f"hang (no return in {limit:.0f} s of its own time)"
                    _kill(proc)
                    break
            watch = child_bounds.Watch(proc.pid, self.start_timeout, self.start_timeout)
            while (rc := proc.poll()) is None:
                if watch.hung():
                    _kill(proc)
                    rc = proc.wait()
                    seconds = self.start_timeout
                    hang = hang or f"hang at exit (more than {seconds:.0f} s of its own time)"
                    break
                time.sleep(child_bounds.POLL_SECONDS)
        finally:
            os.close(read_fd)
            if proc.poll() is None:
                _kill(proc)
                proc.wait()
            with self.lock:
                self.live.discard(proc)
                self.calls += len(outcomes) + (1 if running is not None else 0)
        death = None
        if hang:
            death = hang
        elif rc < 0:
            death = _signal_name(-rc)
        elif rc != 0 or not ended:
            death = f"exit({rc})"
        detail = (_sanitizer_line(proc.pid) or _tail(err_path)) if death else ""
        if self.keep_stderr:
            with open(err_path, errors="replace") as f:
                detail = f.read()
        shutil.rmtree(tmp, ignore_errors=True)
        if death and ended and running is None:
            death += " at exit"
        return ChildResult(outcomes, death, running if death else None, detail)


def _kill(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)  # the child's own session: it and what it started
    except (ProcessLookupError, PermissionError):
        pass


def _sanitizer_line(pid):
    """The first error line of a sanitizer report the child wrote to its log file, if any."""
    opts = os.environ.get("ASAN_OPTIONS", "") + ":" + os.environ.get("UBSAN_OPTIONS", "")
    for path in re.findall(r"log_path=([^:]+)", opts):
        for log in glob.glob(f"{path}.{pid}"):
            with open(log, errors="replace") as f:
                for line in f:
                    if "ERROR:" in line or "runtime error:" in line:
                        return line.strip()
    return ""


def _tail(path, lines=6):
    try:
        with open(path, errors="replace") as f:
            text = f.read().strip().splitlines()
    except OSError:
        return ""
    keep = [ln for ln in text if ln.strip()][-lines:]
    return " | ".join(keep)[-600:]


# ---------------------------------------------------------------------------------------------
# Cases


def list_surface():
    """The surface as the child sees it: [{id, kind, params:[{name, type, default, object}],
    owner_destroyer}]."""
    with tempfile.TemporaryDirectory(prefix="hostile-list-") as tmp:
        code = (
            "import sys, json; sys.path.insert(0, %r)\n"
            "import hostile_surface as hs\n"
            "w = hs.World(%r)\n"
            "out = []\n"
            "for t in w.targets.values():\n"
            "    out.append(dict(id=t.id, kind=t.kind, owner=t.owner,\n"
            "        destroyer=bool(t.owner and w.has_destroyer(t.owner)),\n"
            "        params=[dict(name=p.name, type=p.type, default=p.default,\n"
            "            object=bool(w.object_class(p))) for p in t.params]))\n"
            "slots = sorted(n[4:] for n in vars(w.kinevo._callbacks) if n.startswith('set_'))\n"
            "print(json.dumps(dict(targets=out, labels=hs.COMMON_HOSTILE,\n"
            "    variants=hs.OBJECT_VARIANTS, callback_slots=slots)))\n" % (HERE, tmp))
        proc = process_ends.run([PYTHON, "-c", code], capture_output=True, text=True, cwd=tmp,
                                env=dict(os.environ, HOME=tmp, XDG_CONFIG_HOME=tmp))
    if proc.returncode != 0:
        raise RuntimeError(f"listing the surface failed ({proc.returncode}): {proc.stderr[-2000:]}")
    return json.loads(proc.stdout.strip().splitlines()[-1])


def skipped_reason(target_id):
    for pattern, reason in SKIPPED.items():
        if re.fullmatch(pattern, target_id):
            return reason
    return None


def make_cases(listing, seed, mixes=8):
    """Every case, in the order they are run. Deterministic given the seed."""
    rng = random.Random(seed)
    labels, variants = listing["labels"], listing["variants"]
    first, modes, receivers, singles, mixed = [], [], [], [], []
    for t in listing["targets"]:
        if skipped_reason(t["id"]):
            continue
        n = len(t["params"])
        good = ["good"] * n
        base_recv = "new" if t["kind"] == "constructor" else "good"
        first.append(dict(t=t["id"], recv=base_recv, args=good, mode="plain"))
        for mode in ("thread", "frame"):
            modes.append(dict(t=t["id"], recv=base_recv, args=good, mode=mode))
        if t["kind"] != "function":
            recvs = ["other", "unbuilt"] + (["destroyed"] if t["destroyer"] else [])
            if t["kind"] == "constructor":
                recvs = ["good", "other", "destroyed"] if t["destroyer"] else ["good", "other"]
            for recv in recvs:
                receivers.append(dict(t=t["id"], recv=recv, args=good, mode="plain"))
            receivers.append(dict(t=t["id"], recv="unbuilt" if t["kind"] != "constructor"
                                  else "good", args=good, mode="thread"))
        for i, p in enumerate(t["params"]):
            choices = labels + (variants if p["object"] else [])
            for label in choices:
                args = list(good)
                args[i] = label
                singles.append(dict(t=t["id"], recv=base_recv, args=args, mode="plain"))
            if p["default"] is not None:
                args = list(good)
                args[i] = "default"
                singles.append(dict(t=t["id"], recv=base_recv, args=args, mode="plain"))
            if p["object"]:
                for label in variants:
                    args = list(good)
                    args[i] = label
                    modes.append(dict(t=t["id"], recv=base_recv, args=args, mode="frame"))
        for _ in range(mixes if n else 0):
            args = list(good)
            for i in rng.sample(range(n), k=min(n, rng.randint(1, 3))):
                p = t["params"][i]
                args[i] = rng.choice(labels + (variants if p["object"] else []))
            recv = base_recv
            if t["kind"] not in ("function", "constructor") and rng.random() < 0.2:
                recv = rng.choice(["other", "unbuilt"])
            mixed.append(dict(t=t["id"], recv=recv, args=args,
                              mode=rng.choice(["plain", "plain", "thread", "frame"])))
    # Every target once with good arguments first (what fails there fails for every program),
    # then the rest in one shuffled list, so that a short run samples every kind of case.
    rng.shuffle(first)
    rest = modes + receivers + singles + mixed
    rng.shuffle(rest)
    return first + rest


def describe(case, listing_by_id):
    sys.path.insert(0, HERE)
    import hostile_child

    t = listing_by_id.get(case["t"])

    class T:  # the little hostile_child.describe needs
        pass

    target = None
    if t:
        target = T()
        target.kind = t["kind"]
        target.params = [dataclasses.make_dataclass("P", ["name"])(p["name"]) for p in t["params"]]
    return hostile_child.describe(case, target)


def shape(case):
    """The hostile part of a case: its receiver and argument labels other than good ones.
    Cases of a shape that killed --max-shape-deaths children are dropped (one cause, such as
    unbuilt objects, would otherwise take the whole run); an empty shape is never dropped."""
    labels = {a for a in case["args"] if a not in ("good", "default")}
    if case.get("recv") not in ("good", "new"):
        labels.add("self=" + case["recv"])
    if any("unbuilt" in label for label in labels):
        return frozenset(["unbuilt"])  # one cause wherever the unbuilt object goes
    return frozenset(labels)


def classify(text):
    for name, pattern in KNOWN_CLASSES:
        if re.search(pattern, text):
            return name
    return None


# ---------------------------------------------------------------------------------------------
# The run


@dataclasses.dataclass
class Death:
    call: str
    how: str
    context: list
    cases: list
    detail: str
    bisected: bool = True

    @property
    def known(self):
        return classify(self.call)


class Harness:
    """One run. `cases` replaces the surface's cases (the harness's own tests plant faults)."""

    def __init__(self, args, cases=None):
        self.args = args
        self.runner = Runner(args.case_timeout, args.start_timeout, args.mem_mb)
        self.listing = list_surface() if cases is None else dict(targets=[])
        self.by_id = {t["id"]: t for t in self.listing["targets"]}
        if cases is None:
            cases = make_cases(self.listing, args.seed, args.mixes)
        self.queue = collections.deque(cases)
        self.total_cases = len(self.queue)
        self.lock = threading.Lock()
        self.deaths = []
        self.raw_deaths = 0
        self.deaths_per_target = collections.Counter()
        self.deaths_per_shape = collections.Counter()
        self.dropped = 0
        self.outcomes = collections.Counter()
        self.start = time.monotonic()
        self.deadline = self.start + args.seconds
        self.hard_stop = self.deadline + args.grace

    def _next_batch(self):
        with self.lock:
            if time.monotonic() > self.deadline:
                return None
            batch = []
            while self.queue and len(batch) < self.args.batch:
                case = self.queue.popleft()
                if (self.deaths_per_target[case["t"]] >= self.args.max_deaths
                        or self.deaths_per_shape[shape(case)] >= self.args.max_shape_deaths):
                    self.dropped += 1
                    continue
                batch.append(case)
            return batch or None

    def _run(self, cases, bisecting=False):
        result = self.runner.run(cases)
        with self.lock:
            if not bisecting:  # the outcomes of each case once
                self.outcomes.update(result.outcomes)
            if result.death:
                self.raw_deaths += 1
        return result

    def _dies(self, cases):
        if time.monotonic() > self.hard_stop:
            raise TimeoutError
        return self._run(cases, bisecting=True)

    def _bisect(self, cases, index):
        """The smallest list of calls found that still kills a child, and how it died."""
        try:
            if index is not None:
                last = cases[index]
                for _ in range(2):  # twice: a death that depends on memory contents may vary
                    alone = self._dies([last])
                    if alone.death:
                        return [last], alone, True
                candidates = cases[:index]
                found = None
                while candidates:
                    if len(candidates) == 1:
                        r = self._dies(candidates + [last])
                        if r.death:
                            found = (candidates + [last], r)
                        break
                    half = len(candidates) // 2
                    r = self._dies(candidates[:half] + [last])
                    if r.death:
                        candidates, found = candidates[:half], (candidates[:half] + [last], r)
                        continue
                    r = self._dies(candidates[half:] + [last])
                    if r.death:
                        candidates, found = candidates[half:], (candidates[half:] + [last], r)
                        continue
                    break
                if found:
                    return found[0], found[1], len(found[0]) <= 2
                return cases[: index + 1], None, False
            candidates, found = list(cases), None
            while len(candidates) > 1:
                half = len(candidates) // 2
                r = self._dies(candidates[:half])
                if r.death:
                    candidates, found = candidates[:half], r
                    continue
                r = self._dies(candidates[half:])
                if r.death:
                    candidates, found = candidates[half:], r
                    continue
                break
            return candidates, found, len(candidates) == 1
        except TimeoutError:
            return cases[: (index + 1) if index is not None else len(cases)], None, False

    def _record(self, cases, result):
        culprit, confirmed, bisected = self._bisect(cases, result.index)
        how = confirmed.death if confirmed else result.death
        detail = confirmed.detail if confirmed else result.detail
        last = culprit[-1]
        death = Death(describe(last, self.by_id), how,
                      [describe(c, self.by_id) for c in culprit[:-1]][-3:], culprit, detail,
                      bisected)
        with self.lock:
            self.deaths.append(death)
            self.deaths_per_target[last["t"]] += 1
            if shape(last):
                self.deaths_per_shape[shape(last)] += 1
        self._log(f"DEATH {death.call} -> {death.how}")

    def _log(self, text):
        if not self.args.quiet:
            elapsed = time.monotonic() - self.start
            print(f"[{elapsed:6.1f}s] {text}", flush=True)

    def worker(self):
        while True:
            batch = self._next_batch()
            if batch is None:
                return
            result = self._run(batch)
            if not result.death:
                continue
            done = len(result.outcomes)
            # The calls after the dying one go back to the front of the queue.
            after = batch[(result.index + 1) if result.index is not None else len(batch):]
            with self.lock:
                self.queue.extendleft(reversed(after))
            self._record(batch[: done + 1] if result.index is not None else batch, result)

    def run(self):
        threads = [threading.Thread(target=self.worker, daemon=True)
                   for _ in range(self.args.jobs)]
        try:
            for t in threads:
                t.start()
            for t in threads:
                while t.is_alive():
                    t.join(timeout=1.0)
                    if time.monotonic() > self.hard_stop + self.args.start_timeout:
                        self.runner.kill_all()
        finally:
            self.runner.kill_all()
        return self.deaths

    def report(self, out=None):
        out = out or sys.stdout  # looked up at the call: pytest swaps it while capturing
        groups = collections.defaultdict(list)
        for d in self.deaths:
            groups[d.known or "NOT A KNOWN CLASS"].append(d)
        for name in sorted(groups, key=lambda g: (g != "NOT A KNOWN CLASS", g)):
            print(f"== {name}: {len(groups[name])}", file=out)
            for d in groups[name]:
                print(f"  {d.call} -> {d.how}" + ("" if d.bisected else "  (not bisected)"),
                      file=out)
                for c in d.context:
                    print(f"      after {c}", file=out)
                if d.detail:
                    print(f"      {d.detail[:300]}", file=out)
                print(f"      repro: {os.path.relpath(__file__)} --repro "
                      f"{shlex.quote(json.dumps(d.cases))}", file=out)
        print(f"hostile: outcomes {dict(self.outcomes.most_common(8))}", file=out)
        ran = self.total_cases - len(self.queue) - self.dropped
        print(f"hostile: {len(self.by_id)} targets, {ran} of {self.total_cases} cases run, "
              f"{self.dropped} dropped after {self.args.max_deaths} deaths of their target or "
              f"{self.args.max_shape_deaths} of their shape, "
              f"{len(SKIPPED)} skipped targets", file=out)
        print(f"hostile: calls {self.runner.calls}, children {self.runner.children}, "
              f"deaths {self.raw_deaths} (dying calls {len(self.deaths)}, "
              f"{sum(1 for d in self.deaths if not d.known)} of no known class)", file=out)


def parse_args(argv=None):
    asan = "libasan" in os.environ.get("LD_PRELOAD", "")
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--seconds", type=float, default=float(os.environ.get(
        "KV_HOSTILE_SECONDS", 180 if asan else 120)))
    p.add_argument("--jobs", type=int, default=int(os.environ.get(
        "KV_HOSTILE_JOBS", max(1, child_bounds.processors() // 2))))
    p.add_argument("--seed", type=int, default=int(os.environ.get("KV_HOSTILE_SEED", 1)))
    p.add_argument("--batch", type=int, default=150)
    p.add_argument("--mixes", type=int, default=8, help="random mixes per target")
    p.add_argument("--max-deaths", type=int, default=2, help="deaths of one target")
    p.add_argument("--max-shape-deaths", type=int, default=6,
                   help="deaths of one shape of hostile labels")
    p.add_argument("--case-timeout", type=float, default=90.0 if asan else 30.0)
    p.add_argument("--start-timeout", type=float, default=180.0 if asan else 60.0)
    p.add_argument("--grace", type=float, default=120.0,
                   help="seconds past --seconds that bisection may still take")
    p.add_argument("--mem-mb", type=int, default=4096)
    p.add_argument("--json", help="write the deaths and totals to this file")
    p.add_argument("--repro", help="a JSON list of cases (or one case) to run in one child")
    p.add_argument("--quiet", action="store_true")
    return p.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    if args.repro:
        cases = json.loads(args.repro)
        cases = cases if isinstance(cases, list) else [cases]
        os.environ["KV_HOSTILE_TRACE"] = "1"
        runner = Runner(args.case_timeout, args.start_timeout, args.mem_mb)
        runner.keep_stderr = True
        result = runner.run(cases)
        print(result.detail.rstrip())
        print(f"outcomes {result.outcomes}; death: {result.death or 'none'}"
              + (f" while running case {result.index}" if result.index is not None else ""))
        return 1 if result.death else 0
    harness = Harness(args)
    print(f"hostile: {len(harness.by_id)} targets, {harness.total_cases} cases, seed "
          f"{args.seed}, {args.jobs} children at a time, {args.seconds:.0f} s", flush=True)
    harness.run()
    harness.report()
    if args.json:
        with open(args.json, "w") as f:
            json.dump(dict(calls=harness.runner.calls, children=harness.runner.children,
                           deaths=harness.raw_deaths,
                           dying=[dict(call=d.call, how=d.how, known=d.known, context=d.context,
                                       cases=d.cases, detail=d.detail) for d in harness.deaths]),
                      f, indent=1)
    return 1 if harness.deaths else 0


if __name__ == "__main__":
    sys.exit(main())

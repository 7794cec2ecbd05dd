"""Threads that loop beside forks: they run while the main thread forks, and are held while it
waits for the child.

A child that a busy machine keeps off the processor (for minutes, on some kernels, next to a busy
process of another session) then waits no longer for the loops, and the loops' processor time does
not pile up against the bound of the run they belong to (child_bounds counts every process's time).

    gate = LoopGate()
    def loop():                          # on each looping thread
        while gate.next():               # held here while the gate is; False once stopped
            work()
    gate.release(threads)                # open; returns once each live thread began a step since
    pid = fork(); gate.hold()            # the fork lands beside the steps; then they wait
    gate.stop()                          # every thread leaves its loop
"""
import threading
import time


class LoopGate:
    def __init__(self):
        self._changed = threading.Condition()
        self._open = True
        self._stopped = False
        self._steps = {}  # thread ident -> steps begun; each thread writes its own entry only
        self._waiting = 0

    def next(self):
        """Before each step of a looping thread: waits while the gate is held; False once it is
        stopped."""
        if not self._open:
            with self._changed:
                self._waiting += 1
                while not self._open and not self._stopped:
                    self._changed.wait()
                self._waiting -= 1
        if self._stopped:
            return False
        ident = threading.get_ident()
        self._steps[ident] = self._steps.get(ident, 0) + 1
        return True

    def waiting(self):
        """How many threads wait at the gate now."""
        with self._changed:
            return self._waiting

    def hold(self):
        """Looping threads wait before their next step (the step under way ends)."""
        self._open = False

    def release(self, threads):
        """Opens the gate; returns once each of `threads` that is alive has begun a step since."""
        before = dict(self._steps)
        with self._changed:
            self._open = True
            self._changed.notify_all()
        for thread in threads:
            while thread.is_alive() and self._steps.get(thread.ident, 0) <= before.get(
                    thread.ident, 0):
                time.sleep(0.001)

    def stop(self):
        with self._changed:
            self._stopped = True
            self._changed.notify_all()

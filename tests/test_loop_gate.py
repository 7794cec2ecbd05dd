"""loop_gate: threads that loop beside forks are held while the main thread waits for a child."""
import threading
import time

from loop_gate import LoopGate


def test_held_threads_take_no_step_until_released_and_leave_once_stopped():
    gate = LoopGate()
    steps = [0, 0]

    def loop(i):
        while gate.next():
            steps[i] += 1
            time.sleep(0.001)

    threads = [threading.Thread(target=loop, args=(i,)) for i in range(2)]
    for thread in threads:
        thread.start()
    try:
        for _ in range(3):
            gate.release(threads)  # returns once both began a step: neither waits
            assert gate.waiting() == 0
            gate.hold()
            while gate.waiting() < 2:  # a step under way ends first
                time.sleep(0.001)
            held = list(steps)
            time.sleep(0.3)
            assert steps == held
    finally:
        gate.stop()
        for thread in threads:
            thread.join()
    assert not any(thread.is_alive() for thread in threads)


def test_release_does_not_wait_for_a_thread_that_left_its_loop():
    gate = LoopGate()
    gone = threading.Thread(target=lambda: None)
    gone.start()
    gone.join()
    gate.hold()
    gate.release([gone])
    gate.stop()
    assert not gate.next()

"""What a render Context dropped on another thread than its maker's keeps until the process ends.

    PYTHONPATH=build/python xvfb-run -a /usr/bin/python3 bench/context_drop_cost.py \\
        [--contexts 80] [--render]

Each Context is made on a thread of its own (with --render it also draws one 64 x 64 picture),
and dropped either on that thread or, once the thread has ended, on the main thread, where it is
left, engine and all, with a warning. Each way runs in a fresh process of its own; the figures
are the growth of the process's resident memory and thread count over the loop, after one Context
made and dropped before it (the driver's start). Both grow with the machine: the driver's threads
with the processor cores the process may use (`taskset`) and with `LP_NUM_THREADS`. Beside the
resident memory: the growth of what malloc has handed out and not had back ("in use"; what glibc
keeps in its arenas after a free is not), and of the resident memory once `malloc_trim(0)` has
handed the arenas' free pages back to the system ("trimmed").
"""
import argparse
import ctypes
import gc
import os
import subprocess
import sys
import threading
import warnings

SIDE = 64


def status():
    """(resident MiB, threads) of this process."""
    fields = dict(line.split(":", 1) for line in open("/proc/self/status"))
    return int(fields["VmRSS"].split()[0]) / 1024, int(fields["Threads"])


class MallInfo2(ctypes.Structure):
    """glibc's struct mallinfo2, field by field."""

    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


LIBC = ctypes.CDLL("libc.so.6")
LIBC.mallinfo2.restype = MallInfo2


def malloc_in_use():
    """MiB that malloc has handed out and not had back, in all arenas and mapped chunks."""
    info = LIBC.mallinfo2()
    return (info.uordblks + info.hblkhd) / 2**20


def make_context(render):
    import numpy as np
    from kinevo import _studio

    rf = _studio._render_filament
    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    if render:
        scene = ctx.create_scene(rf.SceneParams())
        target = ctx.create_render_target(rf.RenderTargetConfig(SIDE, SIDE))
        camera = rf.Camera(pos=(0, 0, 5), forward=(0, 0, -1), up=(0, 1, 0), frustum_bottom=-0.5,
                           frustum_top=0.5, frustum_near=1, frustum_far=100)
        read = rf.ReadRequest(target)
        read.set_buffer(np.zeros((SIDE, SIDE, 4), np.uint8))
        ctx.render([rf.RenderRequest(scene, camera, rf.Rect(0, 0, SIDE, SIDE), target)], [read])
        del read, target, scene  # render objects go before their context
    return ctx


def measure(contexts, dropped_on, render):
    """Runs in the child: prints the growth over `contexts` Contexts dropped on `dropped_on`."""
    warnings.simplefilter("ignore")  # one warning a Context left
    make_context(render)  # the driver's start, dropped on its own thread
    gc.collect()
    memory, threads = status()
    in_use = malloc_in_use()
    for _ in range(contexts):
        kept = []

        def maker():
            ctx = make_context(render)
            if dropped_on == "another":
                kept.append(ctx)  # goes on the main thread, below

        thread = threading.Thread(target=maker)
        thread.start()
        thread.join()
        kept.clear()
        gc.collect()
    memory_after, threads_after = status()
    in_use_after = malloc_in_use()
    LIBC.malloc_trim(0)
    trimmed = status()[0]
    print(f"{dropped_on} {memory_after - memory:.0f} {threads_after - threads} "
          f"{in_use_after - in_use:.1f} {trimmed - memory:.0f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--contexts", type=int, default=80)
    parser.add_argument("--render", action="store_true", help="draw a picture with each Context")
    parser.add_argument("--child", choices=["own", "another"], help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        measure(args.contexts, args.child, args.render)
        return 0

    cores = len(os.sched_getaffinity(0))
    print(f"{args.contexts} Contexts{' drawing a picture each' if args.render else ''}, "
          f"{cores} cores, LP_NUM_THREADS={os.environ.get('LP_NUM_THREADS', 'unset')}, "
          f"load average {os.getloadavg()[0]:.1f}")
    print(f"{'dropped on':<22}{'memory, MiB':>14}{'per Context':>13}{'in use':>9}"
          f"{'trimmed':>9}{'threads':>10}{'per Context':>13}")
    for dropped_on, label in (("own", "its maker's thread"), ("another", "another thread")):
        command = [sys.executable, __file__, "--child", dropped_on, "--contexts",
                   str(args.contexts)] + (["--render"] if args.render else [])
        result = subprocess.run(command, capture_output=True, text=True)
        lines = [line for line in result.stdout.splitlines() if line.startswith(dropped_on + " ")]
        if result.returncode != 0 or not lines:
            print(f"{label}: failed\n{result.stderr[-2000:]}")
            return 1
        memory, threads, in_use, trimmed = map(float, lines[-1].split()[1:])
        print(f"{label:<22}{memory:>14,.0f}{memory / args.contexts:>13.1f}{in_use:>9,.1f}"
              f"{trimmed:>9,.0f}{threads:>10,.0f}{threads / args.contexts:>13.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

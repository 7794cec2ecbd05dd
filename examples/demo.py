"""Runs the built-in sample model: one simulation stepped from Python, then a batch of them.

Prints the pendulum's swing, then steps 64 perturbed copies of the model on the engine's workers
through kinevo._batch and reports how far apart they drift.
"""
import sys

import numpy as np

import kinevo
from kinevo._batch import Batch


def single(model, seconds):
    data = kinevo.KvData(model)
    print(f"sample model: {model.nbody} bodies, {model.njnt} joints, {model.ngeom} geoms, "
          f"{model.nu} actuators, timestep {model.opt.timestep} s")
    data.qpos[0] = 0.6  # lift the pole out of rest
    kinevo.forward(model, data)
    steps = int(seconds / model.opt.timestep)
    for i in range(steps + 1):
        if i % (steps // 5) == 0:
            bob = data.xpos[2]
            print(f"  t={data.time:5.2f} s  swing={data.qpos[0]:+.4f} rad  "
                  f"bob at ({bob[0]:+.3f}, {bob[1]:+.3f}, {bob[2]:+.3f}) m")
        kinevo.step(model, data)


def batch(model, nsim, seconds):
    sims = Batch(model, nsim)
    state = sims.state()  # a view of engine memory, one row per simulation
    offset, _ = sims.state_component(int(kinevo.kvtState.QPOS))
    rng = np.random.default_rng(0)
    state[:, offset] = 0.6 + rng.normal(0.0, 0.01, nsim)  # first position: the swing angle
    spread_before = state[:, offset].std()
    steps = int(seconds / model.opt.timestep)
    sims.step(nstep=steps)
    print(f"batch: {nsim} simulations x {steps} steps on the engine's workers, state {state.shape}; "
          f"spread of the swing angle {spread_before:.4f} -> {state[:, offset].std():.4f} rad")
    failed = [i for i in range(nsim) if sims.error(i)]
    print(f"  simulations with an engine error: {len(failed)}")


def main() -> int:
    model = kinevo.load_model("sample")
    single(model, seconds=2.0)
    batch(model, nsim=64, seconds=2.0)
    return 0


if __name__ == "__main__":
    sys.exit(main())

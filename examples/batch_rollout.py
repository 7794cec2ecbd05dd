"""Runs many simulations of one model at once and records an open-loop rollout.

    PYTHONPATH=build/python /usr/bin/python3 examples/batch_rollout.py [model.json] \\
        [--nsim 64] [--nstep 500]

Each simulation gets its own start angle and its own control sequence; the rollout records every
simulation's joint positions and the first body's world position after each step into numpy
buffers. No display is needed.
"""
import argparse
import os
import sys

import numpy as np

import kinevo
from kinevo._batch import Batch

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("model", nargs="?", default=os.path.join(HERE, "models", "arm.json"))
    parser.add_argument("--nsim", type=int, default=64)
    parser.add_argument("--nstep", type=int, default=500)
    args = parser.parse_args()
    nsim, nstep = args.nsim, args.nstep

    model = kinevo.load_model(args.model)
    sims = Batch(model, nsim)  # one engine data per simulation, stepped on the engine's workers

    # sims.state() is a numpy view of engine memory: one row per simulation, holding the
    # components of kvSTATE_PHYSICS (time, qpos, qvel, act, ...). state_component tells where one
    # component starts in a row and how long it is.
    state = sims.state()
    qpos_at, nq = sims.state_component(int(kinevo.kvtState.QPOS))
    rng = np.random.default_rng(1)
    state[:, qpos_at] = rng.uniform(-0.5, 0.5, nsim)  # each simulation's first joint angle

    # Inputs per simulation and step, laid out as the state components named by control_spec
    # (here the controls alone): shape (nsim, nstep, size of those components).
    control_spec = int(kinevo.kvtState.CTRL)
    control = np.zeros((nsim, nstep, kinevo.state_size(model, control_spec)))
    control[:, :, 0] = np.sin(np.linspace(0, 4 * np.pi, nstep))[None, :] * rng.uniform(0, 1, (nsim, 1))

    # A record is (field, spec, buffer): a data field by name with spec 0, or None and a state
    # spec for state components. The buffer receives one copy per simulation and step.
    qpos = np.zeros((nsim, nstep, nq))
    xpos = np.zeros((nsim, nstep, model.nbody * 3))
    sims.rollout(None, nstep, control, control_spec,
                 [(None, int(kinevo.kvtState.QPOS), qpos), ("xpos", 0, xpos)])

    failed = [i for i in range(nsim) if sims.error(i)]
    hand_height = xpos[:, -1, 3 * (model.nbody - 1) + 2]
    print(f"{nsim} simulations x {nstep} steps of {args.model}: "
          f"first joint {qpos[:, -1, 0].min():+.3f} .. {qpos[:, -1, 0].max():+.3f} rad at the end, "
          f"last body's height {hand_height.min():.3f} .. {hand_height.max():.3f} m; "
          f"{len(failed)} with an engine error")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""For each kvcb_ callback slot of the engine, a model whose step fires it (shared by the tests of
kinevo._callbacks and kinevo._batch)."""

import json

# Two spheres on separate bodies, overlapping: every step offers the pair to the contact filter.
CONTACT_MODEL = json.dumps({"worldbody": {"bodies": [
    {"name": name, "joints": [{"name": "j" + name, "type": "hinge", "axis": [0, 1, 0]}],
     "geoms": [{"name": "g" + name, "type": "sphere", "size": [0.1]}]} for name in "ab"]}})

# A model name or description for kinevo.load_model. The pendulum has a user sensor and an
# actuator of user dynamics, gain and bias.
STEP_MODELS = {
    "kvcb_passive": "sample",
    "kvcb_control": "sample",
    "kvcb_contactfilter": CONTACT_MODEL,
    "kvcb_sensor": "fixture_pendulum",
    "kvcb_time": "sample",
    "kvcb_act_dyn": "fixture_pendulum",
    "kvcb_act_gain": "fixture_pendulum",
    "kvcb_act_bias": "fixture_pendulum",
}

"""Sizes whose memory would pass the engine's limit (KINEVO_MEMORY_LIMIT, 4 GiB by default) are
refused with a message before anything is allocated. Each case runs in a child process with a
bounded address space, so a regression fails instead of exhausting the machine's memory."""

import os
import sys
import textwrap

import kinevo

import process_ends

CHILD = """
import resource
resource.setrlimit(resource.RLIMIT_AS, (6 << 30, 6 << 30))
import kinevo
from kinevo._batch import Batch
"""


def run_bounded(body):
    env = dict(os.environ)
    env.pop("KINEVO_MEMORY_LIMIT", None)
    result = process_ends.run([sys.executable, "-c", CHILD + textwrap.dedent(body)], env=env,
                              capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_a_batch_over_the_limit_is_a_value_error():
    out = run_bounded("""
        model = kinevo.load_model("sample")
        try:
            Batch(model, 2**31 - 1)
        except ValueError as e:
            print(e)
    """)
    assert "kvb_makeBatch: 2147483647 simulations need" in out
    assert "more than the memory limit of 4294967296 bytes (KINEVO_MEMORY_LIMIT)" in out


def test_data_of_a_small_saved_model_over_the_limit_is_an_engine_error():
    # 2**28 constraint rows: a model of a few kilobytes whose data would take 12 GB.
    saved = kinevo.KvModel.from_sizes({"nbody": 1, "njmax": 2**28}).to_bytes()
    assert len(saved) < 4096
    out = run_bounded(f"""
        model = kinevo.KvModel.from_bytes(bytes.fromhex("{saved.hex()}"))
        try:
            kinevo.KvData(model)
        except kinevo.EngineError as e:
            print(e)
    """)
    assert "kv_makeData: the data's arrays need" in out
    assert "memory limit" in out

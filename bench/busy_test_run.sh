#!/usr/bin/env bash
# A clean clone's whole test run on two processors shared with a busy loop, as CI runs it on a
# loaded machine: clones COMMIT of this repository into DIR, with an empty compiler cache, and runs
# .ci/run pinned to CORES together with one process that spins on the same cores. The run's output
# goes to DIR.log, and a sample of who had the cores every 10 s to DIR.cores (bench/core_shares.py);
# then bench/test_run_stages.py prints what each stage took, and the cores each had.
#   bench/busy_test_run.sh DIR [COMMIT] [CORES]     (defaults: HEAD, 0,1)
# The whole script is one compound command, read before any of it runs: an edit of this file
# during a run, which lasts most of an hour, cannot change what that run does.
{
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:?usage: busy_test_run.sh DIR [COMMIT] [CORES]}"
commit="${2:-HEAD}"
cores="${3:-0,1}"
[ ! -e "$dir" ] || { echo "busy_test_run: $dir exists" >&2; exit 2; }
git clone -q "$root" "$dir" && git -C "$dir" checkout -q "$(git -C "$root" rev-parse "$commit")" \
  || exit 1
export CCACHE_DIR="$dir.ccache"
mkdir -p "$CCACHE_DIR"
taskset -c "$cores" sh -c 'while :; do :; done' &
loop=$!
python3 "$root/bench/core_shares.py" sample "$loop" "$cores" "$dir.cores" &
sampler=$!
trap 'kill $loop $sampler 2>/dev/null' EXIT
start=$SECONDS
(cd "$dir" && taskset -c "$cores" .ci/run) >"$dir.log" 2>&1
rc=$?
echo "busy_test_run: exit status $rc after $(((SECONDS - start) / 60)) minutes; output in $dir.log"
python3 "$root/bench/test_run_stages.py" "$dir.log" "$dir.cores"
exit $rc
}

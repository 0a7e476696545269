#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz/ with clang into build-fuzz/ (or $FUZZ_BUILD_DIR) and
# runs each for a bounded time, starting from its seed messages in tests/fuzz/seeds/<target>/. Any
# finding fails the run; its input is kept in build-fuzz/findings/.
# The time: $FUZZ_SECONDS per target if set; otherwise $FUZZ_BUDGET seconds for all targets together
# (75 s per core by default: 600 s on 8 cores), shared equally, at least 30 and at most 60 s each.
# A machine with few cores does not spend a quarter of a CI hour here (2 cores: 30 s per target),
# and a large one gains its exploration from the processes running at once, not from longer runs.
# Each target runs as $FUZZ_JOBS processes at once (libFuzzer's fork mode; one per core by default),
# so a machine's cores all explore within the same minute; FUZZ_JOBS=1 runs a single process.
# FUZZ_BUILD_ONLY=1 builds the targets and runs nothing (CI builds them beside the tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}

targets=()
for src in "$root"/tests/fuzz/fuzz_*.cpp; do
  [[ -e "$src" ]] && targets+=("$(basename "$src" .cpp)")
done
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "fuzz: no targets"; exit 0
fi
budget=${FUZZ_BUDGET:-$(($(nproc) * 75))}
secs=$((budget / ${#targets[@]}))
((secs < 30)) && secs=30
((secs > 60)) && secs=60
secs=${FUZZ_SECONDS:-$secs}

cmake -S "$root" -B "$build" -G Ninja -DMOLDEYE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${targets[@]}"
[[ "${FUZZ_BUILD_ONLY:-0}" == 1 ]] && exit 0

mkdir -p "$build/findings"
status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  seeds=()
  [[ -d "$root/tests/fuzz/seeds/$t" ]] && seeds=("$root/tests/fuzz/seeds/$t")
  exe=$(find "$build/tests/fuzz" -maxdepth 1 -type f -name "$t" | head -1)
  echo "fuzz: $t for ${secs}s"
  fork=()
  # A hang or a blow-up is a finding as much as a crash: fork mode would pass over them unless told.
  ((jobs > 1)) && fork=(-fork="$jobs" -ignore_timeouts=0 -ignore_ooms=0)
  if ! ME_BINARY_DIR="$build" "$root/scripts/fence-run.sh" "$root/scripts/netns-run.sh" "$exe" "${fork[@]}" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
       -artifact_prefix="$build/findings/$t-" "$corpus" "${seeds[@]}" 2>"$build/$t.log"; then
    echo "fuzz: $t FAILED (see $build/$t.log and $build/findings/)"
    tail -40 "$build/$t.log"
    status=1
  elif ((jobs > 1)); then
    # Fork mode's last progress line counts the runs of all its processes.
    grep -E "^#[0-9]+: cov:" "$build/$t.log" | tail -1 |
      awk -v j="$jobs" '{n = substr($1, 2) + 0; for (i = 1; i < NF; ++i) if ($i == "time:") s = $(i + 1) + 0
                         printf "fuzz: %d runs in %d s by %d processes, %d runs/s\n", n, s, j, (s > 0 ? n / s : 0)}'
  else
    grep -E "^stat::number_of_executed_runs|^Done" "$build/$t.log" || true
  fi
done
exit $status

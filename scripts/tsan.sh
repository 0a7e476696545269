#!/usr/bin/env bash
# Builds the concurrent-request test and what it links with the thread sanitizer into build-tsan/
# (or $TSAN_BUILD_DIR) and runs it for $ME_NET_STRESS_SECONDS (60 by default) inside the fence
# (scripts/fence-run.sh) in a private network namespace, like every test. Not part of CI: run by hand after changing the reactor's threading.
# Other test programs the same way: TSAN_TESTS="camera/test_camera_frames view/test_view_camera"
# (paths below tests/, each built and run in turn; extra arguments go to each).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TSAN_BUILD_DIR:-$root/build-tsan}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOLDEYE_BENCH=OFF \
      -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_C_FLAGS="-fsanitize=thread" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
tests=(${TSAN_TESTS:-net/test_net_stress})
targets=()
for t in "${tests[@]}"; do targets+=(--target "$(basename "$t")"); done
cmake --build "$build" -j "${JOBS:-$(nproc)}" "${targets[@]}"
export ME_NET_STRESS_SECONDS=${ME_NET_STRESS_SECONDS:-60}
export QT_QPA_PLATFORM=offscreen
# Qt 5 itself is not built with the sanitizer: its queued calls, thread starts and wait
# conditions hand data between threads in ways the sanitizer cannot see, and are reported as
# races. The reactor's own locks are std::mutex, so a report inside its tables is a real one.
export TSAN_OPTIONS=${TSAN_OPTIONS:-"halt_on_error=0 second_deadlock_stack=1"}
status=0
for t in "${tests[@]}"; do
  ME_BINARY_DIR=$build bash "$root/scripts/fence-run.sh" "$root/scripts/netns-run.sh" "$build/tests/$t" "$@" || status=1
done
exit $status

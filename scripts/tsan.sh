#!/usr/bin/env bash
# Builds the concurrent-request test and what it links with the thread sanitizer into build-tsan/
# (or $TSAN_BUILD_DIR) and runs it for $ME_NET_STRESS_SECONDS (60 by default) inside the fence
# (scripts/fence-run.sh) in a private network namespace, like every test. Not part of CI: run by hand after changing the reactor's threading.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TSAN_BUILD_DIR:-$root/build-tsan}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOLDEYE_BENCH=OFF \
      -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_C_FLAGS="-fsanitize=thread" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target test_net_stress
export ME_NET_STRESS_SECONDS=${ME_NET_STRESS_SECONDS:-60}
export QT_QPA_PLATFORM=offscreen
# Qt 5 itself is not built with the sanitizer: its queued calls, thread starts and wait
# conditions hand data between threads in ways the sanitizer cannot see, and are reported as
# races. The reactor's own locks are std::mutex, so a report inside its tables is a real one.
export TSAN_OPTIONS=${TSAN_OPTIONS:-"halt_on_error=0 second_deadlock_stack=1"}
ME_BINARY_DIR=$build exec bash "$root/scripts/fence-run.sh" "$root/scripts/netns-run.sh" "$build/tests/net/test_net_stress"

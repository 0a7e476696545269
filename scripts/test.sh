#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test label (unit, netns, gui, e2e) and the
# bounded fuzz runs. This is what CI runs (.ci/run, with CI_BUILD=1). Each stage's wall time and the
# CPU time of all it started are printed as it ends ("test: ..."), and all of them again at the end.
# Once the build stands, a failing stage does not stop the later ones: one run tells the tests', the
# tour's and the fuzzers' verdicts; the exit status is 1 if any stage failed.
# CI_BUILD=1: the build CI only tests and nobody debugs (line tables only, lld; CMakeLists.txt,
# MOLDEYE_CI_BUILD). Left unset, an existing build directory keeps what it was configured with.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ticks=$(getconf CLK_TCK)
# CPU time (user + system, in ticks) of the children this shell has waited for.
child_ticks() {
  local stat
  read -r stat < /proc/$$/stat
  stat=${stat##*) }          # the fields after the command name
  local -a f=($stat)
  echo $((f[13] + f[14]))     # cutime and cstime (fields 16 and 17 of the line)
}
summary=() failed=()
stage() {
  local name=$1 t0=$SECONDS c0 rc=0
  c0=$(child_ticks)
  shift
  "$@" || rc=$?
  local line
  line=$(printf '%-8s %5d s  %6d CPU-s%s' "$name" $((SECONDS - t0)) $((($(child_ticks) - c0) / ticks)) \
                "$( ((rc == 0)) || echo "  FAILED ($rc)")")
  echo "test: $line" >&2
  summary+=("$line")
  ((rc == 0)) || failed+=("$name")
  return $rc
}
build_args=()
[[ "${CI_BUILD:-0}" == 1 ]] && build_args=(-DMOLDEYE_CI_BUILD=ON)
stage packages bash "$root/scripts/deps.sh"
stage checks bash "$root/scripts/check-layers.sh" "$root"
stage build bash "$root/scripts/build.sh" "${build_args[@]}"
cd "${BUILD_DIR:-$root/build}"
bash "$root/scripts/check-tests.sh" "$root" "$PWD"
fuzz=0
[[ -x "$root/scripts/fuzz.sh" && "${SKIP_FUZZ:-0}" != 1 ]] && fuzz=1
# The suite mostly waits (for stations, X servers, sockets, the machine's clock): the fuzz targets
# compile beside it at low priority, on the CPU time the tests leave. Started twice removed, so its
# CPU time is not counted in the tests' stage; it writes its own stage line and exit status.
fuzzbuild=$PWD/fuzz-build
rm -rf "$fuzzbuild" && mkdir -p "$fuzzbuild"
if ((fuzz)); then
  ( (
    t0=$SECONDS rc=0
    FUZZ_BUILD_ONLY=1 nice -n 10 bash "$root/scripts/fuzz.sh" >"$fuzzbuild/log" 2>&1 || rc=$?
    read -r stat < /proc/$BASHPID/stat
    stat=${stat##*) }
    f=($stat)
    printf '%-8s %5d s  %6d CPU-s%s\n' fuzzbld $((SECONDS - t0)) $(((f[13] + f[14]) / ticks)) \
           "$( ((rc == 0)) || echo "  FAILED ($rc)")" >"$fuzzbuild/line"
    echo "$rc" >"$fuzzbuild/rc"
  ) & )
fi
# Twice as many tests at once as there are cores (or JOBS; CTEST_JOBS sets it): most of a test's
# time is waiting, and every test waits for its condition with a bound on a clock that runs slower
# while the machine is busy (tests/support/eventwait.h); ctest's own limit only ends a hang
# (cmake/TestTimeLimits.cmake). The screen tour runs in the same pool: its eight stations wait on
# the X server as much as the rest. It lists every control that is off the screen, too small,
# covered or cut, and every text painted under another control: a finding fails the stage. The
# screenshots, findings.txt and the station's log.txt of each run are in tour/ of the build tree.
suite() {
  local bad=0 f
  ctest --output-on-failure -j "${CTEST_JOBS:-$((2 * ${JOBS:-$(nproc)}))}" --timeout 600 || bad=1
  for f in tour/*/findings.txt; do
    if grep -q . "$f"; then
      echo "tour: $(grep -c . "$f") findings in $f"
      bad=1
    fi
  done
  return "$bad"
}
stage ctest suite || true
if ((fuzz)); then
  # The targets are built by now, or the fuzz stage builds what is left (and shows why it failed).
  while [[ ! -e "$fuzzbuild/rc" ]]; do sleep 2; done
  line=$(<"$fuzzbuild/line")
  echo "test: $line" >&2
  summary+=("$line")
  [[ $(<"$fuzzbuild/rc") == 0 ]] || { failed+=(fuzzbld); tail -40 "$fuzzbuild/log" >&2; }
  stage fuzz bash "$root/scripts/fuzz.sh" || true
fi
{
  echo "test: stage     wall       CPU (on $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
  for line in "${summary[@]}"; do echo "test: $line"; done
} >&2
if ((${#failed[@]})); then
  echo "test: FAILED: ${failed[*]}" >&2
  exit 1
fi

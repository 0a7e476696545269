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
stage ctest ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600 -LE tour || true
# The screen tour walks the real station at both screen sizes in four languages and lists every
# control that is off the screen, too small, covered or cut, and every text painted under another
# control: a finding fails the run. The screenshots, findings.txt and the station's log.txt of each
# run are in tour/ of the build tree. Each run is bounded by its ctest TIMEOUT (900 s; about 110 s
# alone, 200 s with all eight on six busy cores).
tour() {
  local bad=0 f
  ctest -j "${JOBS:-$(nproc)}" --output-on-failure -L tour || bad=1
  for f in tour/*/findings.txt; do
    if grep -q . "$f"; then
      echo "tour: $(grep -c . "$f") findings in $f"
      bad=1
    fi
  done
  return "$bad"
}
stage tour tour || true
if [[ -x "$root/scripts/fuzz.sh" && "${SKIP_FUZZ:-0}" != 1 ]]; then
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

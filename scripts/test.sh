#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test label (unit, netns, gui, e2e) and the
# bounded fuzz runs. This is what CI runs. Each stage's time is printed as it ends ("test: ...").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
stage() {
  local name=$1 t0=$SECONDS
  shift
  "$@"
  echo "test: $name took $((SECONDS - t0)) s" >&2
}
stage packages bash "$root/scripts/deps.sh"
stage checks bash "$root/scripts/check-layers.sh" "$root"
stage build bash "$root/scripts/build.sh"
cd "${BUILD_DIR:-$root/build}"
bash "$root/scripts/check-tests.sh" "$root" "$PWD"
stage ctest ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600
if [[ -x "$root/scripts/fuzz.sh" && "${SKIP_FUZZ:-0}" != 1 ]]; then
  stage fuzz bash "$root/scripts/fuzz.sh"
fi

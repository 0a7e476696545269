#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test label (unit, netns, gui, e2e) and the
# bounded fuzz runs. This is what CI runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/check-layers.sh" "$root"
bash "$root/scripts/build.sh"
cd "${BUILD_DIR:-$root/build}"
bash "$root/scripts/check-tests.sh" "$root" "$PWD"
ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600
if [[ -x "$root/scripts/fuzz.sh" && "${SKIP_FUZZ:-0}" != 1 ]]; then
  bash "$root/scripts/fuzz.sh"
fi

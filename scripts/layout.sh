#!/usr/bin/env bash
# Lays out a working directory for the station from the build: the template (images, agent
# configuration, default databases, help pages) and the programs. Files already in the directory
# (databases, logs, settings of an earlier run) are kept; only the programs are replaced.
#   bash scripts/layout.sh <working directory>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
dest=${1:?usage: layout.sh <working directory>}
[[ -d "$build/workdir" ]] || { echo "layout: no $build/workdir; build first" >&2; exit 1; }
mkdir -p "$dest"
cp -rn "$build/workdir/." "$dest/"
rm -f "$dest/images/.generated"
for prog in app/moldeye relay/vidrelay; do
  [[ -x "$build/$prog" ]] && install -m 755 "$build/$prog" "$dest/$(basename "$prog")"
done
# The stand-in agent takes the real agent's place, where the station starts it.
if [[ -x "$build/tools/agent/netbeacon" ]]; then
  mkdir -p "$dest/cnt_net/workspace"
  install -m 755 "$build/tools/agent/netbeacon" "$dest/cnt_net/netbeacon"
fi
# The stand-in card script only records what it is given; a station's own script is never replaced.
mkdir -p "$dest/cnt_net"
cp -n "$root/tools/netcard/tavrk40_upnetcard.py" "$dest/cnt_net/tavrk40_upnetcard.py"
echo "layout: working directory $dest"

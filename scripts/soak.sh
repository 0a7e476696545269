#!/usr/bin/env bash
# A shift of production under faults: the station, the simulated IO board with its moulding
# machine, the stand-in agent and the simulated network cameras run for the given minutes in one
# private namespace (scripts/netns-run.sh) on a private Xvfb, with the board unplugged, a camera and
# the agent killed, the working directory's disk nearly full and the station killed (SIGKILL) at
# random times; in runs of 10 minutes or more the day's boundaries too: the station's day clock is set
# to just before midnight and 08:00 with its disk full to 0 bytes, room comes back later and the
# station is killed after. Then every cycle is reconciled from the peers' logs and the station's stores. The
# station runs with the result-image settings of the working-directory template (SOAK_IMAGES=keep:
# the last 5 OK images and every NG image kept), and the disk fault fills its disk to 0 bytes.
#
#   bash scripts/soak.sh [minutes]        (default 30; CI runs 2)
#
# Output in $SOAK_DIR (default ./soak-<time>): report.txt (the reconciliation), board.log,
# faults.log, samples.log, agent.jsonl, moldeye.out, screen.png and screen-end.png (the screen 15 s
# in and at the end) and final/ (the stores as the run left them).
# The exit status is 0 only when the reconciliation found nothing lost or wrong.
# Settings: SOAK_CYCLE_MS (2000), SOAK_STUCK_PERCENT (10), SOAK_SEED (time), SOAK_SAMPLE_S (60;
# 10 for runs under 5 minutes), SOAK_DISK_MB (256), SOAK_CAMERAS (2), SOAK_IMAGES (template),
# SOAK_BOUNDARIES (1 from 10 minutes on, else 0), BUILD_DIR (./build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-30}
[[ "$minutes" =~ ^[0-9]+$ ]] && (( minutes >= 1 )) || { echo "usage: soak.sh [minutes]" >&2; exit 2; }
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
cameras=${SOAK_CAMERAS:-2}
need=(app/moldeye tools/agent/netbeacon tools/soak/soakboard workdir)
(( cameras == 0 )) || need+=(tools/netcam/netcamudp tools/scenes/mouldpics)
for f in "${need[@]}"; do
  [[ -e "$build/$f" ]] || { echo "soak: no $build/$f; build first" >&2; exit 1; }
done
out=${SOAK_DIR:-$PWD/soak-$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out"
out=$(cd "$out" && pwd)
# A directory used before starts empty of what an earlier run left.
rm -rf "$out/run" "$out/final" "$out/wd"
rm -f "$out"/*.log "$out"/*.out "$out"/screen*.png "$out/agent.jsonl" "$out/report.txt"

export SOAK_ROOT=$root SOAK_BUILD=$build SOAK_OUT=$out SOAK_MINUTES=$minutes
export SOAK_CYCLE_MS=${SOAK_CYCLE_MS:-2000} SOAK_STUCK_PERCENT=${SOAK_STUCK_PERCENT:-10}
export SOAK_SEED=${SOAK_SEED:-$(( $(date +%s) % 32768 ))}
export SOAK_SAMPLE_S=${SOAK_SAMPLE_S:-$(( minutes < 5 ? 10 : 60 ))}
export SOAK_DISK_MB=${SOAK_DISK_MB:-256} SOAK_IMAGES=${SOAK_IMAGES:-template}
export SOAK_BOUNDARIES=${SOAK_BOUNDARIES:-$(( minutes >= 10 ? 1 : 0 ))}
# The mount namespace this script runs in: the rig mounts its tmpfs only in another one.
export SOAK_HOST_MNTNS=$(readlink /proc/self/ns/mnt)
# Nothing the station runs may reach this machine: its shell commands are only recorded.
unset MOLDEYE_RUN_REAL
export MOLDEYE_SHELL_DRYRUN=$out/run/shell-commands.txt
echo "soak: $minutes min, seed $SOAK_SEED, output in $out" >&2

# The cameras live in peer namespaces of the rig; without cameras a plain namespace does.
wrap=("$root/scripts/netns-run.sh")
(( cameras == 0 )) || wrap=("$root/scripts/netns-rig.sh" --peers "$cameras" --)
# Like every test, inside the fence: the host's file systems are read-only but for /tmp and $out.
export FENCE_WRITABLE=$out${FENCE_WRITABLE:+:$FENCE_WRITABLE}
XVFB_SIZE=${XVFB_SIZE:-1920x1080x24} bash "$root/scripts/fence-run.sh" bash "$root/scripts/xvfb-wrap.sh" \
  bash "${wrap[@]}" unshare -m --propagation private -- bash "$root/tools/soak/rig.sh"
python3 "$root/tools/soak/reconcile.py" "$out" | tee "$out/report.txt"
exit "${PIPESTATUS[0]}"

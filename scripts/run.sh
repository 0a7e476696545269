#!/usr/bin/env bash
# Installs what is missing, builds only what it runs (the station, the simulated network cameras,
# IO board and agent, the mould-picture generator and the working-directory template), lays out
# ./run-wd and starts the station there with two simulated network cameras, the simulated IO board
# and the stand-in agent beside it, in network namespaces of its own (scripts/netns-rig.sh). The
# board drives a few moulding cycles (the last with a part stuck in the mould seen by camera 2) and
# a screenshot is saved: on the real display when $DISPLAY works (the station then keeps running
# until it is closed), else on a private Xvfb of 1920x1080 (stopped after the screenshot).
# The station's shell commands (killall, mount, reboot, ...) are only recorded in
# run-wd/shell-commands.txt unless MOLDEYE_RUN_REAL=1: this is a build machine, not a station.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
BUILD_TARGETS="moldeye netbeacon netcamudp ioboard mouldpics workdir" bash "$root/scripts/build.sh"
wd=${RUN_WD:-$root/run-wd}
bash "$root/scripts/layout.sh" "$wd"
wd=$(cd "$wd" && pwd)
unset QT_QPA_PLATFORM
if [[ "${MOLDEYE_RUN_REAL:-0}" != 1 ]]; then
  export MOLDEYE_SHELL_DRYRUN=$wd/shell-commands.txt
fi
# The IO board is the simulated one, on a pty linked here; the machine's serial ports are never used.
export MOLDEYE_SERIAL_PREFIX=$wd/sim-serial/ttyS
export SIM_BIN=$root/build/tools RUN_ROOT=$root RUN_WD=$wd RUN_SHOT=$wd/screenshot.png RUN_WAIT=${RUN_WAIT:-6}
[[ -f "$wd/pics/template.bmp" ]] || { mkdir -p "$wd/pics" && "$root/build/tools/scenes/mouldpics" "$wd/pics"; }

# Runs in the station's namespace of the rig, in the working directory.
station='set -uo pipefail
source "$RUN_ROOT/scripts/simpeers.sh"
read -r sw sh < <(xdpyinfo | awk "/dimensions:/ { split(\$2, d, \"x\"); print d[1], d[2] }")
sim_station_setup pics "$sw" "$sh" 2 || exit 1
sim_peers_start pics || { sim_peers_stop; exit 1; }
./moldeye &
moldeye=$!
trap "kill $moldeye 2>/dev/null" TERM INT
sleep "$RUN_WAIT"
if ! kill -0 $moldeye 2>/dev/null; then echo "run: moldeye ended early, see moldeye.out" >&2; sim_peers_stop; exit 1; fi
echo "run: moulding cycles: OK, OK, then a part stuck in the mould seen by camera 2"
sim_cycle pics/good-2.png
sim_cycle pics/good-3.png
sim_cycle pics/good-2.png pics/stuck-1.png
if [[ -n "${RUN_KEEP:-}" ]]; then
  xwd -root -silent | convert xwd:- "$RUN_SHOT"
  echo "run: screenshot saved to $RUN_SHOT; the station runs until it is closed"
  wait $moldeye
else
  import -window root "$RUN_SHOT"
  kill $moldeye
fi
wait $moldeye 2>/dev/null
sim_peers_stop'
export RUN_STATION=$station

cd "$wd"
echo "run: station log cnt_net/workspace/LOG/log.txt, its output moldeye.out, the simulators' sim-*.log (all in $wd)"
if [[ -n "${DISPLAY:-}" ]] && xwd -root -silent >/dev/null 2>&1; then
  echo "run: on $DISPLAY; Ctrl+C here stops the station and the simulators"
  RUN_KEEP=1 "$root/scripts/netns-rig.sh" --peers 2 bash -c "$station" >"$wd/moldeye.out" 2>&1
else
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    "$root/scripts/netns-rig.sh" --peers 2 bash -c "$station" >"$wd/moldeye.out" 2>&1
  echo "run: no usable display; moldeye ran under Xvfb 1920x1080 in $wd and was stopped"
  echo "run: screenshot saved to $RUN_SHOT"
fi

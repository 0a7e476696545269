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
# Everything runs inside the fence (scripts/fence-run.sh): the machine's file systems read-only but
# for the working directory.
#   BUILD_DIR  the build directory (default ./build), for the programs and the simulators alike
#   RUN_WD     the working directory (default ./run-wd)
#   RUN_LANG   the screen's language: zh (Simplified Chinese, the station's own default), en, zh_TW, ja
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build}
case "${RUN_LANG:-zh}" in
  zh|zh_CN) lang=0 ;; en) lang=1 ;; zh_TW) lang=2 ;; ja) lang=3 ;;
  *) echo "run: RUN_LANG is zh, en, zh_TW or ja, not '$RUN_LANG'" >&2; exit 2 ;;
esac
bash "$root/scripts/deps.sh"
BUILD_TARGETS="moldeye netbeacon netcamudp ioboard mouldpics workdir" bash "$root/scripts/build.sh"
build=$(cd "$BUILD_DIR" && pwd)
wd=${RUN_WD:-$root/run-wd}
bash "$root/scripts/layout.sh" "$wd"
wd=$(cd "$wd" && pwd)
# The language is the 13th number of the "system2" row, read at start-up.
row=$(sqlite3 "$wd/PARAM.db" "select value from sysparam where name='system2'")
row=$(awk -v l="$lang" '{ $13 = l; print }' <<<"$row")
sqlite3 "$wd/PARAM.db" "update sysparam set value='$row' where name='system2'"
unset QT_QPA_PLATFORM
if [[ "${MOLDEYE_RUN_REAL:-0}" != 1 ]]; then
  export MOLDEYE_SHELL_DRYRUN=$wd/shell-commands.txt
fi
# The IO board is the simulated one, on a pty linked here; the machine's serial ports are never used.
export MOLDEYE_SERIAL_PREFIX=$wd/sim-serial/ttyS
export SIM_BIN=$build/tools RUN_ROOT=$root RUN_WD=$wd RUN_SHOT=$wd/screenshot.png RUN_WAIT=${RUN_WAIT:-6}
[[ -f "$wd/pics/template.bmp" ]] || { mkdir -p "$wd/pics" && "$build/tools/scenes/mouldpics" "$wd/pics"; }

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
fence=("$root/scripts/fence-run.sh")
if [[ -n "${DISPLAY:-}" ]] && xwd -root -silent >/dev/null 2>&1; then
  echo "run: on $DISPLAY; Ctrl+C here stops the station and the simulators"
  # The display's socket, which the fence's private /tmp would otherwise hide.
  RUN_KEEP=1 FENCE_WRITABLE=$wd:/tmp/.X11-unix "${fence[@]}" \
    "$root/scripts/netns-rig.sh" --peers 2 bash -c "$station" >"$wd/moldeye.out" 2>&1
else
  # The X server inside the station's namespace: its sockets are seen by nothing else.
  FENCE_WRITABLE=$wd "${fence[@]}" "$root/scripts/netns-rig.sh" --peers 2 \
    xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash -c "$station" >"$wd/moldeye.out" 2>&1
  echo "run: no usable display; moldeye ran under Xvfb 1920x1080 in $wd and was stopped"
  echo "run: screenshot saved to $RUN_SHOT"
fi

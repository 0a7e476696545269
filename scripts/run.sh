#!/usr/bin/env bash
# Installs what is missing, builds, lays out ./run-wd and starts the station there, in its own
# network namespace: on the real display when $DISPLAY works, else on a private Xvfb of 1920x1080.
# A screenshot is saved a few seconds after the start. With a real display the station keeps running.
# The station's shell commands (killall, mount, reboot, ...) are only recorded in
# run-wd/shell-commands.txt, and no serial port is opened, unless MOLDEYE_RUN_REAL=1: this is a shared
# build machine, not a station.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"
wd=${RUN_WD:-$root/run-wd}
bash "$root/scripts/layout.sh" "$wd"
wd=$(cd "$wd" && pwd)
shot=$wd/screenshot.png
unset QT_QPA_PLATFORM
if [[ "${MOLDEYE_RUN_REAL:-0}" != 1 ]]; then
  export MOLDEYE_SHELL_DRYRUN=$wd/shell-commands.txt
  # Nor does it reach this machine's serial ports: the IO board is not here.
  export MOLDEYE_SERIAL_PREFIX=${MOLDEYE_SERIAL_PREFIX:-$wd/no-io-board-}
fi
wait_s=${RUN_WAIT:-5}
# The station in its namespace, with the stand-in agent beside it on 127.0.0.1 (requests logged to
# cnt_net/workspace/netbeacon.jsonl). With recorded shell commands the station's own start of the
# agent never runs, so it is started here; with MOLDEYE_RUN_REAL=1 the station starts it itself.
station='agent=
if [[ "${MOLDEYE_RUN_REAL:-0}" != 1 && -x cnt_net/netbeacon ]]; then
  NETBEACON_LOG=cnt_net/workspace/netbeacon.jsonl ./cnt_net/netbeacon >/dev/null 2>&1 &
  agent=$!
fi
./moldeye &
moldeye=$!
trap "kill $moldeye 2>/dev/null" TERM INT
wait $moldeye; status=$?
wait $moldeye 2>/dev/null  # a trap ends the first wait early
[[ -z "$agent" ]] || { kill "$agent" 2>/dev/null; wait "$agent" 2>/dev/null; }
exit $status'
export RUN_STATION=$station

if [[ -n "${DISPLAY:-}" ]] && xwd -root -silent >/dev/null 2>&1; then
  cd "$wd"
  nohup "$root/scripts/netns-run.sh" bash -c "$station" >"$wd/moldeye.out" 2>&1 &
  pid=$!
  sleep "$wait_s"
  kill -0 "$pid" 2>/dev/null || { echo "run: moldeye ended early, see $wd/moldeye.out" >&2; exit 1; }
  xwd -root -silent | /usr/bin/convert xwd:- "$shot"
  echo "run: moldeye is running on $DISPLAY (pid $pid, working directory $wd)"
  echo "run: screenshot saved to $shot"
else
  export RUN_ROOT=$root RUN_WD=$wd RUN_SHOT=$shot RUN_WAIT=$wait_s
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash -c '
    set -euo pipefail
    cd "$RUN_WD"
    "$RUN_ROOT/scripts/netns-run.sh" bash -c "$RUN_STATION" >"$RUN_WD/moldeye.out" 2>&1 &
    pid=$!
    sleep "$RUN_WAIT"
    if ! kill -0 "$pid" 2>/dev/null; then echo "run: moldeye ended early, see $RUN_WD/moldeye.out" >&2; exit 1; fi
    import -window root "$RUN_SHOT"
    kill "$pid"; wait "$pid" 2>/dev/null || true'
  echo "run: no usable display; moldeye ran under Xvfb 1920x1080 in $wd and was stopped"
  echo "run: screenshot saved to $shot"
fi

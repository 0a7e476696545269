#!/usr/bin/env bash
# The inside of a soak run (scripts/soak.sh starts it in a private network, IPC, process and mount
# namespace, on a private Xvfb): the station in a fresh working directory on a small tmpfs, the
# board and machine (soakboard), the stand-in agent and the simulated network cameras; faults at
# random times; the station's memory, descriptors and threads sampled; at the end the stores are
# copied out for the reconciliation.
#
# Environment (set by soak.sh): SOAK_ROOT, SOAK_BUILD, SOAK_OUT, SOAK_MINUTES, SOAK_CYCLE_MS,
# SOAK_STUCK_PERCENT, SOAK_SEED, SOAK_SAMPLE_S, SOAK_DISK_MB, SOAK_BOUNDARIES, SOAK_HOST_MNTNS; the
# cameras are the peers of scripts/netns-rig.sh (MOLDEYE_RIG_PEERS).
set -euo pipefail
out=$SOAK_OUT
run=$out/run            # outside the tmpfs: the board's link, the agent's log, pid files
wd=$out/wd              # the station's working directory, a tmpfs mounted only in this namespace
mkdir -p "$run" "$wd"
faults=$out/faults.log
samples=$out/samples.log
: >"$faults"
echo "# ms pid rss_kb fds threads" >"$samples"
now_ms() { date +%s%3N; }
note() { echo "$(now_ms) $*" >>"$faults"; }
say() { echo "soak: $*" >&2; }

# The tmpfs exists only in a mount namespace of our own whose mounts do not propagate back: never
# on the host's mounts. Refuse when this namespace is the one soak.sh was started in.
if [[ "$(readlink /proc/self/ns/mnt)" == "${SOAK_HOST_MNTNS:?}" ]]; then
  say "refusing to mount a tmpfs in the host's mount namespace"; exit 97
fi
mount --make-rprivate / 2>/dev/null || true
mount -t tmpfs -o "size=${SOAK_DISK_MB}m,mode=755" soakwd "$wd"
cp -r "$SOAK_BUILD/workdir/." "$wd/"
BUILD_DIR=$SOAK_BUILD bash "$SOAK_ROOT/scripts/layout.sh" "$wd" >/dev/null
install -m 755 "$SOAK_BUILD/tools/soak/soakboard" "$run/soakboard"

# The plant's settings: the Mold pass half a second after the mould opens (a real machine ejects
# first), statistics on. The result images as the template ships them (none kept), or with
# SOAK_IMAGES=keep the last 5 OK images and every NG image. Everything else stays as shipped.
sqlite3 "$wd/PARAM.db" "
  UPDATE sysparam SET value = '0 ${SOAK_MOLD_DELAY:-5} 0 0 0 0 0 0' WHERE name = 'trigInDelay';
  UPDATE sysparam SET value = '0 0 0 0 0 0 1 0 0 1 0 0 0 0 0 0 0 0 0 0' WHERE name = 'system7';"
if [[ "${SOAK_IMAGES:-template}" == keep ]]; then
  sqlite3 "$wd/PARAM.db" "
    UPDATE sysparam SET value = '0 0 0 0 0 0 0 5 0' WHERE name = 'system1';
    UPDATE sysparam SET value = '0 0 0 1000 0 0 0 0 0 0 0 0 0 0 0 0 0 0' WHERE name = 'system2';"
fi
# The agent link on, so alarms, results and pictures are reported to the stand-in agent.
python3 -c "import json, sys; p = sys.argv[1]; c = json.load(open(p)); c.update(device_worknetfunc=True)
json.dump(c, open(p, 'w'), indent=4)" "$wd/cnt_net/config.json"
# The idle output word as the station writes it (output 3, the alarm, is inverted by default).
idle=$(sqlite3 "$wd/PARAM.db" "SELECT value FROM sysparam WHERE name = 'system7'" |
  awk '{ w = 0; if ($5) w += 1; if ($6) w += 2; if ($7) w += 4; if ($9) w += 8;
         for (i = 15; i <= 19; i++) if ($i) w += 2 ^ (i - 11); printf "0x%04x", w }')

export MOLDEYE_SHELL_DRYRUN=$run/shell-commands.txt
export MOLDEYE_SERIAL_PREFIX=$run/ttyS
export MOLDEYE_LED_DEVICE=$run/no-led
export MOLDEYE_SYSV_KEY_PATH=$run
# Every fixed path the station could write outside its directory leads into the rig instead.
export MOLDEYE_BACKLIGHT=$run/bl_power MOLDEYE_NETPLAN_DIR=$run/netplan MOLDEYE_INSTALL_DIR=$run/install/bin-AOI
export MOLDEYE_NETCARD_REPORT=$run/pyreport.txt MOLDEYE_UPDATE_ROOT=http://127.0.0.1:9/monitor/
mkdir -p "$run/netplan" "$run/install"
# The station's day clock (statistics, record and temperature days) runs ahead of the system clock
# by the seconds in this file: the boundary faults move it to just before midnight and 08:00. It
# lies outside the station's disk, so a full disk never keeps the rig from moving it.
export MOLDEYE_CLOCK_OFFSET_FILE=$run/clock-offset
clock_offset=0
echo 0 >"$MOLDEYE_CLOCK_OFFSET_FILE"

# The simulated network cameras, one per peer namespace of the rig (scripts/simpeers.sh), showing
# mould pictures of our own; the board's machine decides which picture each camera shows.
cams=${MOLDEYE_RIG_PEERS:-0}
pics=$run/pics
board_pictures=()
cam_pids=()
if (( cams > 0 )); then
  export SIM_BIN=$SOAK_BUILD/tools
  source "$SOAK_ROOT/scripts/simpeers.sh"
  mkdir -p "$pics"
  "$SOAK_BUILD/tools/scenes/mouldpics" "$pics" >/dev/null
  read -r sw sh < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
  (cd "$wd" && sim_station_setup "$pics" "$sw" "$sh" "$cams")
  # A commissioned station knows its cameras by serial number: one that is down when the station
  # (re)starts keeps its place, is waited for and taken up when it is back.
  for (( i = 0; i < cams; i++ )); do
    sqlite3 "$wd/SN.db" "UPDATE sysparam SET value = 'SIMCAM000$(( i + 1 ))' WHERE name = 'serialNB$i';"
  done
  files=()
  for (( i = 0; i < cams; i++ )); do cp "$pics/good-1.png" "$run/netcam-$i.png"; files+=("$run/netcam-$i.png"); done
  board_pictures=(--camera-files "$(IFS=,; echo "${files[*]}")"
    --good "$pics/good-1.png,$pics/good-2.png,$pics/good-3.png" --stuck "$pics/stuck-1.png,$pics/stuck-2.png")
fi

station_pid= agent_pid= board_pid=
station_since=0
start_station() {
  (cd "$wd" && exec ./moldeye >>"$out/moldeye.out" 2>&1) &
  station_pid=$!
  station_since=$SECONDS
  # The counters the station finds: a restart must carry them on, never start them again.
  note "station-start pid $station_pid count.txt $(cat "$wd/count.txt" 2>/dev/null | tr -s ' ' | head -c 60)"
}
start_agent() {
  (cd "$wd" && NETBEACON_LOG=$out/agent.jsonl exec ./cnt_net/netbeacon >>"$out/agent.out" 2>&1) &
  agent_pid=$!
}
start_camera() {
  sim_camera_start "$1" "$run/netcam-$1.png" "$out/camera-$1.log"
  cam_pids[$1]=$sim_camera_pid
}
start_cameras() {
  local i
  (( cams > 0 )) || return 0
  for (( i = 0; i < cams; i++ )); do start_camera "$i"; done
  note "cameras-serving $cams"
}
alive() { [[ -n "$1" ]] && kill -0 "$1" 2>/dev/null; }
stop_pid() {
  local pid=$1 sig=${2:-TERM}
  alive "$pid" || return 0
  kill -"$sig" "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  local p
  stop_pid "$board_pid"; stop_pid "$station_pid"; stop_pid "$agent_pid"
  for p in "${cam_pids[@]}"; do stop_pid "$p"; done
}
trap cleanup EXIT

"$run/soakboard" --link "$run/ttyS0" --log "$out/board.log" --scene "$run/scene" \
  --cycle-ms "$SOAK_CYCLE_MS" --open-ms "$(( SOAK_CYCLE_MS / 2 ))" --stuck-percent "$SOAK_STUCK_PERCENT" \
  --seed "$SOAK_SEED" --idle-word "$idle" "${board_pictures[@]}" >"$out/board.out" 2>&1 &
board_pid=$!
start_agent
start_cameras
start_station

# The fault plan: every kind once per round, shuffled, spread over the run between a quiet first
# half-minute and a quiet last 45 s (so the last cycles settle before the reconciliation).
RANDOM=$SOAK_SEED
duration=$(( SOAK_MINUTES * 60 ))
kinds=(unplug camera agent disk station)
rounds=$(( SOAK_MINUTES / 5 )); (( rounds >= 1 )) || rounds=1
first=25 last=$(( duration - 45 ))
slots=$(( rounds * ${#kinds[@]} ))
slot=$(( (last - first) / slots )); (( slot >= 4 )) || slot=4
plan_t=() plan_k=()
for (( r = 0; r < rounds; r++ )); do
  order=("${kinds[@]}")
  for (( i = ${#order[@]} - 1; i > 0; i-- )); do
    j=$(( RANDOM % (i + 1) )); tmp=${order[i]}; order[i]=${order[j]}; order[j]=$tmp
  done
  for (( i = 0; i < ${#order[@]}; i++ )); do
    s=$(( r * ${#kinds[@]} + i ))
    plan_t+=( $(( first + s * slot + RANDOM % (slot / 3 + 1) )) )
    plan_k+=( "${order[i]}" )
  done
done
hold=$(( slot * 6 / 10 )); (( hold >= 2 )) || hold=2
(( hold <= 30 )) || hold=30

# The day's boundaries on a full disk (runs of SOAK_BOUNDARIES=1, by default those of 10 minutes or
# more): the day clock is set to 30 s before midnight, at a quarter of the run, and before 08:00, at
# three fifths, with the disk filled to 0 bytes at once; the room comes back 70 s after the boundary
# (one record check or more on the full disk), and the station is killed 75 s later (after the
# next check has had its room). Other faults planned inside such a stretch wait until after it.
boundary_lead=30 boundary_full=100 boundary_kill=75
boundary_span=$(( boundary_lead + boundary_full + boundary_kill + 15 ))
b_t=() b_k=()
if [[ "${SOAK_BOUNDARIES:-$(( SOAK_MINUTES >= 10 ? 1 : 0 ))}" == 1 ]]; then
  b_t=( $(( duration / 4 )) $(( duration * 3 / 5 )) ) b_k=( midnight 0800 )
fi
for (( b = 0; b < ${#b_t[@]}; b++ )); do
  next=$(( b_t[b] + boundary_span ))
  for (( i = 0; i < ${#plan_t[@]}; i++ )); do
    # A fault still running when the boundary begins (a disk fault ends `hold` seconds later) waits too.
    if (( plan_t[i] + hold + 5 >= b_t[b] && plan_t[i] < b_t[b] + boundary_span )); then
      plan_t[i]=$next; next=$(( next + 6 ))
    fi
  done
  plan_t+=( "${b_t[b]}" ); plan_k+=( "boundary-${b_k[b]}" )
done
# What was pushed into the quiet last seconds is left out.
for i in "${!plan_t[@]}"; do
  if (( plan_t[i] > last )) && [[ "${plan_k[i]}" != boundary-* ]]; then
    note "fault ${plan_k[i]} skipped (no room after the boundaries)"; unset 'plan_t[i]' 'plan_k[i]'
  fi
done
plan_t=( "${plan_t[@]}" ) plan_k=( "${plan_k[@]}" )
# In time order.
if (( ${#plan_t[@]} > 0 )); then
  mapfile -t order < <(for i in "${!plan_t[@]}"; do echo "${plan_t[i]} $i"; done | sort -n -k1,1 -k2,2 | awk '{ print $2 }')
  sorted_t=() sorted_k=()
  for i in "${order[@]}"; do sorted_t+=( "${plan_t[i]}" ); sorted_k+=( "${plan_k[i]}" ); done
  plan_t=( "${sorted_t[@]}" ) plan_k=( "${sorted_k[@]}" )
fi

# The day clock put `lead` seconds before the next `hh:mm` after where it stands now (only forward).
set_clock_before() {
  local hhmm=$1 lead=$2 now_s day_now target
  now_s=$(( $(date +%s) + clock_offset ))
  day_now=$(date -d "@$now_s" +%Y-%m-%d)
  target=$(date -d "$day_now $hhmm" +%s)
  # (Never "<date> <time> + 1 day": date reads "+ 1" as a time zone.)
  (( target - lead > now_s )) || target=$(date -d "$(date -d "$day_now + 1 day" +%Y-%m-%d) $hhmm" +%s)
  clock_offset=$(( target - lead - $(date +%s) ))
  echo "$clock_offset" >"$MOLDEYE_CLOCK_OFFSET_FILE.new" && mv "$MOLDEYE_CLOCK_OFFSET_FILE.new" "$MOLDEYE_CLOCK_OFFSET_FILE"
  note "clock $clock_offset day clock $(date -d "@$(( $(date +%s) + clock_offset ))" '+%Y-%m-%d %H:%M:%S')"
}
fill_disk() {
  local free_kb
  free_kb=$(df -k --output=avail "$wd" | tail -1)
  # Truly full: the ballast grows until the file system refuses every further byte.
  cat /dev/zero >>"$ballast" 2>/dev/null || true
  note "fault disk-full (free ${free_kb} kB, now $(df -k --output=avail "$wd" | tail -1) kB)${1:+ $1}"
}

# Ends of running faults: time and action.
undo_t=() undo_a=()
ballast=$wd/soak-ballast
fault() {
  local kind=$1
  case "$kind" in
    unplug)
      note "fault unplug"; kill -USR1 "$board_pid"
      undo_t+=( $(( SECONDS + 3 )) ); undo_a+=( plug ) ;;
    camera)
      if (( cams > 0 )); then
        local c=$(( RANDOM % cams ))
        note "fault camera-kill camera $(( c + 1 )) pid ${cam_pids[c]}"; stop_pid "${cam_pids[c]}" KILL
        undo_t+=( $(( SECONDS + 5 )) ); undo_a+=( "camera $c" )
      else
        note "fault camera-kill skipped (no network cameras)"
      fi ;;
    agent)
      note "fault agent-kill"; stop_pid "$agent_pid" KILL
      undo_t+=( $(( SECONDS + 5 )) ); undo_a+=( agent ) ;;
    disk)
      fill_disk
      undo_t+=( $(( SECONDS + hold )) ); undo_a+=( disk ) ;;
    boundary-midnight|boundary-0800)
      local at=00:00
      [[ "$kind" == boundary-0800 ]] && at=08:00
      note "fault $kind"
      set_clock_before "$at" "$boundary_lead"
      fill_disk "across $at"
      undo_t+=( $(( SECONDS + boundary_full )) $(( SECONDS + boundary_full + boundary_kill )) $(( SECONDS + boundary_full + boundary_kill + 2 )) )
      undo_a+=( disk kill "$kind" ) ;;
    station)
      note "fault station-kill pid $station_pid"; stop_pid "$station_pid" KILL
      undo_t+=( $(( SECONDS + 2 )) ); undo_a+=( station ) ;;
  esac
}
undo() {
  case "$1" in
    plug) kill -USR2 "$board_pid"; note "end unplug" ;;
    camera\ *) start_camera "${1#camera }"; note "end camera-kill" ;;
    agent) start_agent; note "end agent-kill" ;;
    disk) rm -f "$ballast"; note "end disk-full" ;;
    station) start_station; note "end station-kill" ;;
    # The station killed after a boundary, started again at once (a restart the day after).
    kill) note "fault station-kill pid $station_pid"; stop_pid "$station_pid" KILL; start_station; note "end station-kill" ;;
    boundary-*) note "end $1" ;;
  esac
}

# The operator at the screen: without the cameras it knows, the station asks at start (full screen,
# a 750x370 box) whether to clear the stored camera serial numbers; the operator taps No, its
# right-hand button.
operator_taps() {
  local id g x y w h
  for id in $(xdotool search --onlyvisible --class moldeye 2>/dev/null); do
    g=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null) || continue
    eval "$(grep -E '^(X|Y|WIDTH|HEIGHT)=' <<<"$g")"
    if [[ "${WIDTH:-0}x${HEIGHT:-0}" == 750x370 ]]; then
      xdotool mousemove $(( X + WIDTH / 2 + 160 )) $(( Y + HEIGHT / 2 + 100 )) click 1 2>/dev/null || true
      note "operator taps No on the start-up question"
    fi
  done
}

# A look at the screen; its span goes into the fault log, so that a cycle lost meanwhile names it.
screenshot() {
  local from
  from=$(now_ms)
  bash "$SOAK_ROOT/tools/soak/screenshot.sh" "$1" 2>/dev/null || true
  note "screenshot $from $(basename "$1")"
}

sample() {
  local pid=$station_pid rss fds threads
  alive "$pid" || return 0
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) || return 0
  threads=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) || return 0
  fds=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)
  echo "$(now_ms) $pid ${rss:-0} $fds ${threads:-0}" >>"$samples"
  note "count.txt $(cat "$wd/count.txt" 2>/dev/null | tr -s ' ' | head -c 60)"
}

say "running ${SOAK_MINUTES} min, ${#plan_t[@]} faults, output in $out"
SECONDS=0
next_sample=0 p=0
while (( SECONDS < duration )); do
  if (( SECONDS >= next_sample )); then sample; next_sample=$(( SECONDS + SOAK_SAMPLE_S )); fi
  (( SECONDS - station_since > 30 )) || operator_taps
  # One look at the screen once the station is up, for whoever reads the run afterwards.
  (( SECONDS < 15 )) || [[ -e "$out/screen.png" ]] || screenshot "$out/screen.png"
  while (( p < ${#plan_t[@]} )) && (( SECONDS >= plan_t[p] )); do fault "${plan_k[p]}"; p=$(( p + 1 )); done
  for i in "${!undo_t[@]}"; do
    if (( SECONDS >= undo_t[i] )); then undo "${undo_a[i]}"; unset 'undo_t[i]' 'undo_a[i]'; fi
  done
  # A station that ended by itself is a finding: note it and start it again.
  if ! alive "$station_pid" && ! [[ " ${undo_a[*]:-} " == *" station "* ]]; then
    wait "$station_pid" 2>/dev/null && rc=0 || rc=$?
    note "station-died pid $station_pid status $rc"
    start_station
  fi
  if ! alive "$agent_pid" && ! [[ " ${undo_a[*]:-} " == *" agent "* ]]; then
    note "agent-died pid $agent_pid"; start_agent
  fi
  sleep 1
done
for i in "${!undo_t[@]}"; do undo "${undo_a[i]}"; done
sample
screenshot "$out/screen-end.png"

# The machine stops; the station gets a moment to finish its last cycle, then a normal stop.
stop_pid "$board_pid" TERM
sleep 3
stop_pid "$station_pid" TERM
note "run-end"
stop_pid "$agent_pid" TERM
for p in "${cam_pids[@]}"; do stop_pid "$p" TERM; done

# The stores, as they are, for the reconciliation (the tmpfs ends with this namespace).
final=$out/final
mkdir -p "$final"
for f in RECORD.db ResStatistics.db TemperatureData.db count.txt PARAM.db time.txt restime.txt; do
  [[ -e "$wd/$f" ]] && cp -a "$wd/$f" "$final/"
done
for d in RECORD ResStatistics TemperatureData; do
  [[ -d "$wd/$d" ]] && cp -a "$wd/$d" "$final/" || true
done
# Whatever else lies beside the stores (journals, files kept aside, temporaries left behind).
ls -la "$wd" >"$final/wd.ls" 2>&1 || true
(cd "$wd" && ls -lR --time-style=+%s alarmimage >"$final/alarmimage.ls" 2>&1) || true
cp -a "$wd/cnt_net/workspace/LOG" "$final/station-log" 2>/dev/null || true
cp -a "$run/shell-commands.txt" "$final/" 2>/dev/null || true
df -k "$wd" >"$final/df.txt"
exit 0

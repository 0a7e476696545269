# Simulated peers of a station, to be sourced inside `scripts/netns-rig.sh --peers N` (one peer
# namespace per network camera), in the station's working directory:
#   sim_peers_start PICS   start the network cameras (netcamudp in the peer namespaces, each showing
#                          ./netcam-<i>.png, first PICS/good-1.png), the IO board on a pty whose
#                          link is the station's serial port (${MOLDEYE_SERIAL_PREFIX}0), and the
#                          stand-in agent; their output goes to ./sim-*.log
#   sim_camera_start I FILE LOG
#                          only network camera I, showing FILE, its output appended to LOG (pid in
#                          $sim_camera_pid); the soak rig restarts a killed camera with it
#   sim_show I FILE        camera I shows FILE from now on (the camera reads it again within 0.2 s)
#   sim_board CMD...       one command to the IO board (see tools/ioboard/main.cpp: in, pulse, log)
#   sim_cycle PICS...      one moulding cycle: the cameras show PICS (one per camera, or one for all),
#                          then the mould opens and the ejector goes back, then the mould closes
#   sim_peers_stop         ends everything sim_peers_start started
#   sim_station_setup PICS SCREEN_W SCREEN_H CAMERAS
#                          gives the cameras' mould-cavity pass (the one the mould opening starts)
#                          PICS/template.bmp as template and two defect ROIs where parts stick,
#                          stored in display pixels of a SCREEN_W x SCREEN_H screen (run before
#                          the station starts; needs ./PARAM.db of the working directory)
# SIM_BIN names the build's tools/ directory (default: build/tools next to this script).
# The soak rig uses the same functions.
sim_bin=${SIM_BIN:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/tools}
sim_pids=()

# Network camera I (in peer namespace I) showing FILE, its output appended to LOG; its pid in
# $sim_camera_pid. The soak rig kills and starts cameras one by one with it.
sim_camera_start() {
  local i=${1:?} file=${2:?} log=${3:?} w=${SIM_WIDTH:-640} h=${SIM_HEIGHT:-480}
  local pid=MOLDEYE_RIG_PEER_PID_$i ip=MOLDEYE_RIG_PEER_IP_$i
  nsenter -t "${!pid}" -n -- "$sim_bin/netcam/netcamudp" --ip "${!ip}" --serial "SIMCAM000$((i + 1))" \
    --mac $((i + 1)) --image "$file" --width "$w" --height "$h" --channels 1 >>"$log" 2>&1 &
  sim_camera_pid=$!
}

sim_peers_start() {
  local pics=${1:?sim_peers_start PICS} i n=${MOLDEYE_RIG_PEERS:?sim_peers_start runs inside netns-rig.sh}
  : "${MOLDEYE_SERIAL_PREFIX:?the station's serial prefix must lead away from the machine's ports}"
  for (( i = 0; i < n; i++ )); do
    cp "$pics/good-1.png" "netcam-$i.png"
    : >"sim-netcam-$i.log"
    sim_camera_start "$i" "$PWD/netcam-$i.png" "sim-netcam-$i.log"
    sim_pids+=("$sim_camera_pid")
  done
  rm -f sim-ioboard.in && mkfifo sim-ioboard.in
  mkdir -p "$(dirname "${MOLDEYE_SERIAL_PREFIX}0")"
  "$sim_bin/ioboard/ioboard" "${MOLDEYE_SERIAL_PREFIX}0" <sim-ioboard.in >sim-ioboard.log 2>&1 &
  sim_pids+=($!)
  exec {sim_board_fd}>sim-ioboard.in
  if [[ -x cnt_net/netbeacon ]]; then
    NETBEACON_LOG=cnt_net/workspace/netbeacon.jsonl ./cnt_net/netbeacon >sim-agent.log 2>&1 &
    sim_pids+=($!)
  fi
  # Ready when every camera answers and the board's link exists.
  local t
  for (( t = 0; t < 50; t++ )); do
    local ready=1
    for (( i = 0; i < n; i++ )); do grep -q "netcamudp ready" "sim-netcam-$i.log" 2>/dev/null || ready=0; done
    [[ -e "${MOLDEYE_SERIAL_PREFIX}0" ]] || ready=0
    (( ready )) && return 0
    sleep 0.1
  done
  echo "simpeers: the simulated peers did not start (see sim-*.log)" >&2
  return 1
}

sim_station_setup() {
  local pics=${1:?} sw=${2:?} sh=${3:?} n=${4:?} c rois=""
  # Image rectangles (x0 y0 x1 y1) of the two ROIs: top left and bottom right of the mould face.
  local r x0 y0 x1 y1
  for r in "0.09 0.08 0.47 0.46" "0.56 0.46 0.94 0.92"; do
    read -r x0 y0 x1 y1 <<<"$(awk -v r="$r" -v sw="$sw" -v sh="$sh" 'BEGIN {
      split(r, f, " "); printf "%d %d %d %d", f[1] * sw, f[2] * sh, f[3] * sw, f[4] * sh }')"
    rois+="$x0 $y0 $x1 $y1|"
  done
  for (( c = 0; c < n; c++ )); do
    mkdir -p "cammer$((c + 1))2"
    cp "$pics/template.bmp" "cammer$((c + 1))2/template0.bmp"
    local table=cammer$c
    # Filter 3, sensitivity 25, area 100: the defaults of a new defect ROI.
    sqlite3 PARAM.db "create table if not exists $table(name TEXT, value TEXT);
      delete from $table where name like 'detect1' or name like 'ROI1-%';
      insert into $table values('detect1', '2 0 0 0 0 0 0 0 0');
      insert into $table values('ROI1-0', '3 25 100 0 1 0 0 ${rois%%|*}');
      insert into $table values('ROI1-1', '3 25 100 0 1 1 0 $(cut -d'|' -f2 <<<"$rois")');" || return 1
  done
}

sim_show() {
  cp "$2" "netcam-$1.png.new" && mv -f "netcam-$1.png.new" "netcam-$1.png"
}

sim_board() {
  echo "$*" >&"$sim_board_fd"
}

# Input bits: 0 mould open end, 1 safety door, 3 ejector back.
sim_cycle() {
  local i n=${MOLDEYE_RIG_PEERS:-1} pics=("$@")
  for (( i = 0; i < n; i++ )); do sim_show "$i" "${pics[i < ${#pics[@]} ? i : 0]}"; done
  sleep "${SIM_SETTLE:-0.6}"
  sim_board in 1
  sleep "${SIM_OPEN:-1.5}"
  sim_board in 9
  sleep "${SIM_EJECT:-1.5}"
  sim_board in 0
  sleep "${SIM_CLOSED:-1}"
}

sim_peers_stop() {
  local p
  [[ -z "${sim_board_fd:-}" ]] || { echo quit >&"$sim_board_fd"; exec {sim_board_fd}>&-; sim_board_fd=; }
  for p in "${sim_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${sim_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  sim_pids=()
}

# Simulated peers of a station, to be sourced inside `scripts/netns-rig.sh --peers N` (one peer
# namespace per network camera), in the station's working directory:
#   sim_peers_start PICS   start the network cameras (netcamudp in the peer namespaces, each showing
#                          ./netcam-<i>.png, first PICS/good-1.png), the IO board on a pty whose
#                          link is the station's serial port (${MOLDEYE_SERIAL_PREFIX}0), and the
#                          stand-in agent; their output goes to ./sim-*.log
#   sim_show I FILE        camera I shows FILE from now on (the camera reads it again within 0.2 s)
#   sim_board CMD...       one command to the IO board (see tools/ioboard/main.cpp: in, pulse, log)
#   sim_cycle PICS...      one moulding cycle: the cameras show PICS (one per camera, or one for all),
#                          then the mould opens and the ejector goes back, then the mould closes
#   sim_peers_stop         ends everything sim_peers_start started
# SIM_BIN names the build's tools/ directory (default: build/tools next to this script).
# The soak rig uses the same functions.
sim_bin=${SIM_BIN:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/tools}
sim_pids=()

sim_peers_start() {
  local pics=${1:?sim_peers_start PICS} i n=${MOLDEYE_RIG_PEERS:?sim_peers_start runs inside netns-rig.sh}
  local w=${SIM_WIDTH:-640} h=${SIM_HEIGHT:-480} pid ip
  : "${MOLDEYE_SERIAL_PREFIX:?the station's serial prefix must lead away from the machine's ports}"
  for (( i = 0; i < n; i++ )); do
    cp "$pics/good-1.png" "netcam-$i.png"
    pid=MOLDEYE_RIG_PEER_PID_$i ip=MOLDEYE_RIG_PEER_IP_$i
    nsenter -t "${!pid}" -n -- "$sim_bin/netcam/netcamudp" --ip "${!ip}" --serial "SIMCAM000$((i + 1))" \
      --mac $((i + 1)) --image "$PWD/netcam-$i.png" --width "$w" --height "$h" --channels 1 >"sim-netcam-$i.log" 2>&1 &
    sim_pids+=($!)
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

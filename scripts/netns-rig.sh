#!/usr/bin/env bash
# Network test rig: runs a command in a station network namespace that is joined by veth pairs to
# one or more peer namespaces, each playing another host (a camera, the agent, a second station).
# Every address lives only inside these namespaces; the host's network is never seen or touched.
#
#   scripts/netns-rig.sh [--peers N] [--bare] [--] command [args...]
#
# The command runs in the station namespace (loopback up) with, for each peer i = 0..N-1:
#   MOLDEYE_RIG_PEERS          N
#   MOLDEYE_RIG_STATION_IF_i   station end of the pair ("mes<i>"), address MOLDEYE_RIG_STATION_IP_i
#   MOLDEYE_RIG_PEER_IF_i      peer end ("mep<i>"), address MOLDEYE_RIG_PEER_IP_i
#   MOLDEYE_RIG_PEER_PID_i     a process in the peer namespace: nsenter -t "$pid" -n -- command
#   MOLDEYE_RIG_PREFIX         prefix length of every pair's subnet (24)
# Peer i's subnet is 198.18.i.0/24 (the range set aside for network tests): station .1, peer .2.
# --bare adds one more veth pair inside the station namespace without any address
# (MOLDEYE_RIG_BARE_IF, "mebare0"), for code that must cope with an interface without IPv4.
#
# The namespaces have no names (nothing is mounted under /run/netns) and die with the rig: the peer
# holders are killed on any exit of the rig and also, through the parent-death signal, when the rig
# itself is killed, so a failing or timed-out test leaves nothing behind.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

peers=1
bare=0
args=("$@")
while [[ $# -gt 0 ]]; do
  case "$1" in
    --peers) peers=${2:?--peers needs a number}; shift 2 ;;
    --bare) bare=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [[ $# -eq 0 ]]; then echo "usage: netns-rig.sh [--peers N] [--bare] [--] command [args...]" >&2; exit 2; fi
if ! [[ "$peers" =~ ^[0-9]+$ ]] || (( peers > 200 )); then echo "netns-rig: bad peer count '$peers'" >&2; exit 2; fi

# Inside a namespace of netns-run.sh, or else started again through it.
self=$(readlink /proc/self/ns/net)
if [[ "${MOLDEYE_IN_NETNS:-}" != 1 || -z "${MOLDEYE_OUTER_NETNS:-}" || "$self" == "$MOLDEYE_OUTER_NETNS" ]]; then
  exec "$here/netns-run.sh" "$0" "${args[@]}"
fi
# Second line of defence: never build the rig where init lives, whatever the environment claims.
# (Inside the wrapper /proc/1 is the namespace's own first process: the host's init is what the
# wrapper read before it moved in, empty when it could not be read.)
if [[ "$self" == "${MOLDEYE_HOST_NETNS-$(readlink /proc/1/ns/net 2>/dev/null)}" ]]; then
  echo "netns-rig: refusing to build the rig in the host network namespace" >&2
  exit 97
fi

holders=()
cleanup() {
  local p
  for p in "${holders[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

ip link set lo up
export MOLDEYE_RIG_PEERS=$peers MOLDEYE_RIG_PREFIX=24
for (( i = 0; i < peers; i++ )); do
  # The holder reports its pid once its namespace exists; it dies with the rig.
  exec {fd}< <(exec setpriv --pdeathsig KILL -- unshare -n -- bash -c 'ip link set lo up; echo $$; exec sleep infinity')
  read -r -u "$fd" pid
  exec {fd}<&-
  holders+=("$pid")
  sif=mes$i pif=mep$i sip=198.18.$i.1 pip=198.18.$i.2
  ip link add "$sif" type veth peer name "$pif" netns "$pid"
  ip addr add "$sip/24" dev "$sif"
  ip link set "$sif" up
  nsenter -t "$pid" -n -- ip addr add "$pip/24" dev "$pif"
  nsenter -t "$pid" -n -- ip link set "$pif" up
  export "MOLDEYE_RIG_STATION_IF_$i=$sif" "MOLDEYE_RIG_STATION_IP_$i=$sip" \
         "MOLDEYE_RIG_PEER_IF_$i=$pif" "MOLDEYE_RIG_PEER_IP_$i=$pip" "MOLDEYE_RIG_PEER_PID_$i=$pid"
done
if (( bare )); then
  ip link add mebare0 type veth peer name mebare1
  ip link set mebare0 up
  ip link set mebare1 up
  export MOLDEYE_RIG_BARE_IF=mebare0
fi

rc=0
"$@" || rc=$?
exit "$rc"

#!/usr/bin/env bash
# Runs a command in a private network namespace with only loopback up, so nothing it binds or
# broadcasts reaches the host's networks. Every test that starts the station or binds its fixed
# ports goes through here. It also gets a private System V IPC namespace, so shared-memory
# frames and semaphores made by a test never meet the host's, and a private process namespace
# with its own /proc: the station's "killall -9 netbeacon" (or any kill by name) sees only the
# processes started in here and can never reach one of the host's. The kernel settings of that
# fresh /proc are made read-only again, as the fence made the host's.
#
# The station's shell commands are only recorded (MOLDEYE_SHELL_DRYRUN, default ./shell-commands.txt)
# and its lamp device and serial ports lead nowhere, unless the caller set those variables itself;
# a run that really reboots, sets the clock or kills must say so with MOLDEYE_RUN_REAL=1.
#
# MOLDEYE_OUTER_NETNS records the namespace the wrapper was started from (the host's). A command
# already inside is trusted only when its namespace differs from that one, so a variable leaked
# into a shell on the host can never make the wrapper skip the namespace.
set -euo pipefail
if [[ "${MOLDEYE_RUN_REAL:-0}" != 1 ]]; then
  if [[ -z "${MOLDEYE_SHELL_DRYRUN:-}" ]]; then
    export MOLDEYE_SHELL_DRYRUN=$PWD/shell-commands.txt
    echo "netns-run: shell commands are recorded in $MOLDEYE_SHELL_DRYRUN (MOLDEYE_RUN_REAL=1 runs them)" >&2
  fi
  export MOLDEYE_LED_DEVICE=${MOLDEYE_LED_DEVICE:-$PWD/no-led-device}
  export MOLDEYE_SERIAL_PREFIX=${MOLDEYE_SERIAL_PREFIX:-$PWD/no-serial-port/ttyS}
fi
self=$(readlink /proc/self/ns/net)
if [[ "${MOLDEYE_IN_NETNS:-}" == 1 && -n "${MOLDEYE_OUTER_NETNS:-}" && "$self" != "$MOLDEYE_OUTER_NETNS" &&
      "$self" != "${MOLDEYE_HOST_NETNS:-}" ]]; then
  exec "$@"
fi
# The host init's namespace, read while the host's /proc is still the one mounted: inside, /proc/1
# is the namespace's own first process, so the programs' second check compares with this instead.
host=$(readlink /proc/1/ns/net 2>/dev/null || true)
# bash stays as the namespace's first process (it reaps orphans, and signals the command sends
# itself behave as usual); when it ends, or unshare is killed, everything inside is killed with it.
exec unshare -n -i -p --fork --kill-child --mount-proc -- \
  env MOLDEYE_IN_NETNS=1 MOLDEYE_OUTER_NETNS="$self" MOLDEYE_HOST_NETNS="$host" bash -c \
  '[[ "$(readlink /proc/self/ns/net)" != "$MOLDEYE_OUTER_NETNS" && "$(readlink /proc/self/ns/net)" != "$MOLDEYE_HOST_NETNS" ]] || exit 97
   readonly_proc=$1; shift
   bash "$readonly_proc" && ip link set lo up && "$@"; exit $?' \
  netns-run "$(dirname "${BASH_SOURCE[0]}")/proc-readonly.sh" "$@"
